// The LBitmapData methods. Queries of an object whose image was deleted give
// no value at all, so a script can tell them from a real false or 0.
#include "BitmapMethods.h"

#include "LBitmapData.h"
#include "StatusChannel.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace
{
using FieldReader = std::uint32_t (*)(const BitmapData&);

const std::uint32_t PALETTE_CAPACITY = sizeof(Palette::entries) / sizeof(PaletteEntry);

template <FieldReader read>
int PushField(lua_State* L)
{
    const BitmapData* record = CheckBitmapObject(L, 1)->record;
    if (record == nullptr)
        return 0;
    lua_pushnumber(L, static_cast<lua_Number>(read(*record)));
    return 1;
}

template <std::int32_t format>
int PushFormatTest(lua_State* L)
{
    const BitmapData* record = CheckBitmapObject(L, 1)->record;
    if (record == nullptr)
        return 0;
    lua_pushboolean(L, record->pixel_format == format);
    return 1;
}

std::uint32_t WidthOf(const BitmapData& record)
{
    return record.width;
}

std::uint32_t HeightOf(const BitmapData& record)
{
    return record.height;
}

std::uint32_t PaddingOf(const BitmapData& record)
{
    return record.Padding();
}

std::uint32_t StrideOf(const BitmapData& record)
{
    return record.stride;
}

std::uint32_t BitsPerPixelOf(const BitmapData& record)
{
    return record.BitsPerPixel();
}

std::uint32_t ResolutionOf(const BitmapData& record)
{
    return record.resolution;
}

bool EqualEntries(const PaletteEntry& a, const PaletteEntry& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

bool EqualRecords(const BitmapData& a, const BitmapData& b)
{
    if (a.width != b.width || a.height != b.height || a.stride != b.stride || a.resolution != b.resolution ||
        a.pixel_format != b.pixel_format)
        return false;
    if (a.pixel_format == FORMAT_INDEXED)
    {
        // A host's count beyond the table cannot describe a real palette;
        // comparing it would read past the entries.
        if (a.palette.count > PALETTE_CAPACITY)
            return false;
        for (std::uint32_t i = 0; i < a.palette.count; ++i)
            if (!EqualEntries(a.palette.entries[i], b.palette.entries[i]))
                return false;
    }
    // The full product: a 32-bit count would compare only a part of large images.
    const std::uint64_t size = static_cast<std::uint64_t>(b.height) * b.stride;
    return size == 0 || std::memcmp(a.pixels, b.pixels, static_cast<std::size_t>(size)) == 0;
}

void ChannelsAt(const BitmapData& record, std::uint32_t x, std::uint32_t y, unsigned char channels[3])
{
    const unsigned char* row = record.pixels + static_cast<std::size_t>(y) * record.stride;
    switch (record.pixel_format)
    {
    case FORMAT_RGB:
        std::memcpy(channels, row + static_cast<std::size_t>(x) * 3, 3);
        return;
    case FORMAT_GRAY:
        std::memset(channels, row[x], 3);
        return;
    case FORMAT_BW:
        std::memset(channels, ((row[x / 8] >> (7 - x % 8)) & 1) * 255, 3);
        return;
    case FORMAT_INDEXED:
    {
        const PaletteEntry& entry = record.palette.entries[row[x]];
        channels[0] = entry.red;
        channels[1] = entry.green;
        channels[2] = entry.blue;
        return;
    }
    default:
        std::memset(channels, 0, 3);
        return;
    }
}

int Delete(lua_State* L)
{
    // The full check: any other userdata would be taken for a holder and freed.
    BitmapHolder* holder = CheckBitmapObject(L, -1);
    if (holder->record != nullptr)
    {
        delete holder->record;
        holder->record = nullptr;
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

int IsEqual(lua_State* L)
{
    const BitmapData* b = CheckBitmapObject(L, -1)->record;
    lua_pop(L, 1);
    const BitmapData* a = CheckBitmapObject(L, -1)->record;
    lua_pop(L, 1);
    if (a == nullptr || b == nullptr)
    {
        SendFunctionError(L, "IsEqual", "No image");
        lua_pushboolean(L, false);
        return 1;
    }
    lua_pushboolean(L, EqualRecords(*a, *b));
    return 1;
}

int GetColor(lua_State* L)
{
    const int y_argument = lua_gettop(L);
    const int x_argument = y_argument - 1;
    const lua_Integer y = luaL_checkinteger(L, y_argument);
    lua_pop(L, 1);
    const lua_Integer x = luaL_checkinteger(L, x_argument);
    lua_pop(L, 1);
    const BitmapData* record = CheckBitmapObject(L, -1)->record;
    lua_pop(L, 1);
    if (record == nullptr)
    {
        SendFunctionError(L, "GetColor", "No image");
        return 0;
    }
    // Outside the image the row arithmetic would read foreign memory.
    luaL_argcheck(L, x >= 0 && static_cast<std::uint64_t>(x) < record->width, x_argument, "column outside the image");
    luaL_argcheck(L, y >= 0 && static_cast<std::uint64_t>(y) < record->height, y_argument, "row outside the image");
    unsigned char channels[3];
    ChannelsAt(*record, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), channels);
    lua_newtable(L);
    for (int key = 1; key <= 3; ++key)
    {
        lua_pushnumber(L, channels[key - 1]);
        lua_rawseti(L, -2, key);
    }
    return 1;
}

int Collect(lua_State* L)
{
    // The full check: scripts reach __gc through the metatable, and any other
    // userdata would be taken for a holder and freed.
    BitmapHolder* holder = CheckBitmapObject(L, 1);
    holder->~BitmapHolder();
    // An empty holder in its place keeps a repeated collection harmless.
    new (holder) BitmapHolder(nullptr);
    return 0;
}

int ToString(lua_State* L)
{
    lua_pushfstring(L, "LBitmapData: %p", lua_touserdata(L, 1));
    return 1;
}
}

const luaL_Reg LBitmapDataMethods[] = {
    {"Width", PushField<WidthOf>},
    {"Height", PushField<HeightOf>},
    {"Padding", PushField<PaddingOf>},
    {"Stride", PushField<StrideOf>},
    {"Bpp", PushField<BitsPerPixelOf>},
    {"Resolution", PushField<ResolutionOf>},
    {"Delete", Delete},
    {"IsEqual", IsEqual},
    {"IsRGB", PushFormatTest<FORMAT_RGB>},
    {"IsGray", PushFormatTest<FORMAT_GRAY>},
    {"IsIndexed", PushFormatTest<FORMAT_INDEXED>},
    {"IsBW", PushFormatTest<FORMAT_BW>},
    {"GetColor", GetColor},
    {nullptr, nullptr},
};

const luaL_Reg LBitmapDataMetamethods[] = {
    {"__gc", Collect},
    {"__tostring", ToString},
    {nullptr, nullptr},
};
