// NewBitmap, GetPixels and SetPixels: images made and filled by scripts.
#include "BitmapAllocation.h"
#include "HostFunctions.h"
#include "ScriptArguments.h"

#include <cstdint>
#include <cstring>
#include <exception>

namespace host
{
namespace
{
// The largest unsigned 32-bit value, so that a checked width or height fits its cast to
// std::uint32_t.
const std::int64_t LARGEST_SIDE = 0xFFFFFFFF;

std::size_t PixelBytes(const BitmapData& record)
{
    // Widened before multiplying: 70000 rows of 70000 bytes are 4900000000 bytes, more than 32
    // bits hold.
    return static_cast<std::size_t>(record.height) * record.stride;
}

PixelFormat CheckFormat(lua_State* L, int index)
{
    // The range check comes first, so 3.5 or 300 gets the whole-number message and 4 gets the list
    // of formats.
    const std::int64_t code = CheckWholeNumber(L, index, 0, 255, "format");
    if (code != FORMAT_RGB && code != FORMAT_GRAY && code != FORMAT_BW && code != FORMAT_INDEXED)
        luaL_argerror(L, index, "format must be 3 (RGB), 5 (grey), 6 (black and white) or 8 (indexed)");
    return static_cast<PixelFormat>(code);
}

// Pushes the new object, or the error message (false).
bool NewAndPush(lua_State* L, std::uint32_t width, std::uint32_t height, PixelFormat format,
                std::uint32_t resolution, std::uint64_t stride)
{
    imagefiles::BitmapPtr bitmap;
    try
    {
        bitmap = imagefiles::AllocateBitmap(width, height, format, resolution, stride);
    }
    catch (const std::exception& error)
    {
        lua_pushstring(L, error.what());
        return false;
    }
    // Gives up ownership, so that bitmap's destructor does not free the record the pushed object
    // now holds.
    PushBitmapObject(L, bitmap.release());
    return true;
}
}

int NewBitmapFunction(lua_State* L)
{
    const auto width = static_cast<std::uint32_t>(CheckWholeNumber(L, 1, 0, LARGEST_SIDE, "width"));
    const auto height = static_cast<std::uint32_t>(CheckWholeNumber(L, 2, 0, LARGEST_SIDE, "height"));
    const PixelFormat format = CheckFormat(L, 3);
    const auto resolution = static_cast<std::uint32_t>(CheckWholeNumber(L, 4, 1, LARGEST_DPI, "dpi"));
    // A missing stride is passed on as 0, which a script cannot give itself because the check
    // starts at 1.
    const auto stride =
        lua_isnoneornil(L, 5) ? 0 : static_cast<std::uint64_t>(CheckWholeNumber(L, 5, 1, LARGEST_SIDE, "stride"));
    // Raised here and not in NewAndPush: lua_error may leave by longjmp, which would skip the
    // destructors of the bitmap pointer and the caught exception.
    if (!NewAndPush(L, width, height, format, resolution, stride))
        return lua_error(L);
    return 1;
}

int GetPixelsFunction(lua_State* L)
{
    const BitmapData* record = CheckBitmapRecord(L, 1);
    // The explicit length keeps zero bytes among the pixels.
    lua_pushlstring(L, reinterpret_cast<const char*>(record->pixels), PixelBytes(*record));
    return 1;
}

int SetPixelsFunction(lua_State* L)
{
    BitmapData* record = CheckBitmapRecord(L, 1);
    std::size_t length = 0;
    const char* bytes = luaL_checklstring(L, 2, &length);
    // Must match exactly, since memcpy writes this many bytes into the record: height 10 and
    // stride 32 need 320.
    if (length != PixelBytes(*record))
        luaL_argerror(L, 2,
                      lua_pushfstring(L, "%f bytes given; the image holds height x stride = %f bytes",
                                      static_cast<lua_Number>(length), static_cast<lua_Number>(PixelBytes(*record))));
    std::memcpy(record->pixels, bytes, length);
    return 0;
}
}
