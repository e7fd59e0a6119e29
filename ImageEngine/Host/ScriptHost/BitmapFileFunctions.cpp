// LoadBitmap and SaveBitmap.
//
// Debian's Lua raises errors by longjmp, which skips C++ destructors. So each
// script function first checks its arguments (which may raise), then calls a
// helper that does the work with C++ objects and only pushes its results or
// an error message; the script function raises after the helper returned.
#include "HostFunctions.h"
#include "ImageFile.h"
#include "Interrupts.h"
#include "ScriptArguments.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace host
{
namespace
{
// The path points into the Lua string at argument 1, so it is valid only while that argument stays
// on the stack.
struct LoadRequest
{
    const char* path;
    imagefiles::LoadOptions options;
};

// Holds plain values and borrowed pointers only, so a Lua error raised while it is being filled
// skips no destructor. The path and profile belong to Lua strings that the call's arguments keep
// alive.
struct SaveRequest
{
    int pages_index;  // a bitmap, or a table of bitmaps
    bool page_table;
    const char* path;
    int quality;
    imagefiles::TiffCompression compression;
    const char* icc;
    std::size_t icc_size;
    bool smallest;
};

LoadRequest CheckLoadRequest(lua_State* L)
{
    LoadRequest request{luaL_checkstring(L, 1), {}};
    request.options.interrupted = InterruptRequested;
    // The second argument is a resolution, an options table or nothing. lua_type is used because
    // lua_isnumber would also accept the string "300", which here goes on to the table check and
    // is refused.
    if (lua_type(L, 2) == LUA_TNUMBER)
        request.options.resolution = static_cast<std::uint32_t>(CheckWholeNumber(L, 2, 1, LARGEST_DPI, "dpi"));
    else if (!lua_isnoneornil(L, 2))
    {
        luaL_checktype(L, 2, LUA_TTABLE);
        // Scripts count pages from 1 and LoadOptions from 0, so page 3 becomes 2. PushLoadInfo
        // adds the 1 back for the info table.
        request.options.page = static_cast<unsigned>(OptionalWholeField(L, 2, "page", 1, 65535, 1) - 1);
        request.options.resolution = static_cast<std::uint32_t>(OptionalWholeField(L, 2, "dpi", 1, LARGEST_DPI, 0));
        request.options.max_megapixels = static_cast<std::uint32_t>(OptionalWholeField(
            L, 2, "max_megapixels", 1, UINT32_MAX, imagefiles::DEFAULT_MAX_MEGAPIXELS));
    }
    return request;
}

void PushLoadInfo(lua_State* L, const imagefiles::LoadedImage& image, unsigned page)
{
    lua_createtable(L, 0, 5);
    lua_pushstring(L, imagefiles::FormatName(image.format));
    lua_setfield(L, -2, "format");
    lua_pushnumber(L, image.page_count);
    lua_setfield(L, -2, "pages");
    lua_pushnumber(L, page + 1);
    lua_setfield(L, -2, "page");
    lua_pushboolean(L, image.resolution_from_file);
    lua_setfield(L, -2, "resolution_from_file");
    // Without a profile the field is left out, so the script reads nil. The length is passed
    // because a profile is binary and may contain zero bytes.
    if (!image.icc_profile.empty())
    {
        lua_pushlstring(L, reinterpret_cast<const char*>(image.icc_profile.data()), image.icc_profile.size());
        lua_setfield(L, -2, "icc");
    }
}

// Pushes the bitmap and its info table, or the error message (false).
bool LoadAndPush(lua_State* L, const LoadRequest& request)
{
    // Declared outside the try because the pushes below still need it. Both failure paths leave
    // exactly one message on the stack, for lua_error to raise.
    imagefiles::LoadedImage image;
    try
    {
        image = imagefiles::LoadImageFile(request.path, request.options);
    }
    catch (const imagefiles::ImageFileInterrupted&)
    {
        lua_pushstring(L, INTERRUPTED_MESSAGE);
        return false;
    }
    catch (const std::exception& error)
    {
        lua_pushstring(L, error.what());
        return false;
    }
    for (const std::string& warning : image.warnings)
        std::fprintf(stderr, "warning: %s: %s\n", request.path, warning.c_str());
    std::fflush(stderr);
    // release() ends image's ownership, so leaving this function does not delete the bitmap now
    // handed to the Lua object. It is pushed before the info table because that is the order of
    // the script's two results.
    PushBitmapObject(L, image.bitmap.release());
    PushLoadInfo(L, image, request.options.page);
    return true;
}

// A missing field means Deflate. Zstd and PackBits exist in the enumeration but are not offered to
// scripts: their names raise the same error as an unknown one.
imagefiles::TiffCompression CheckCompression(lua_State* L, int options_index)
{
    lua_getfield(L, options_index, "compression");
    imagefiles::TiffCompression compression = imagefiles::TiffCompression::Deflate;
    if (!lua_isnil(L, -1))
    {
        // lua_tostring gives null for a table or a boolean, which is why the last branch tests
        // name before comparing.
        const char* name = lua_tostring(L, -1);
        if (name && std::strcmp(name, "none") == 0)
            compression = imagefiles::TiffCompression::None;
        else if (name && std::strcmp(name, "lzw") == 0)
            compression = imagefiles::TiffCompression::Lzw;
        else if (!name || std::strcmp(name, "deflate") != 0)
            luaL_error(L, "option 'compression' must be \"deflate\", \"lzw\" or \"none\"");
    }
    lua_pop(L, 1);
    return compression;
}

SaveRequest CheckSaveRequest(lua_State* L)
{
    SaveRequest request{1, lua_istable(L, 1), nullptr, imagefiles::DEFAULT_JPEG_QUALITY,
                        imagefiles::TiffCompression::Deflate, nullptr, 0, false};
    if (request.page_table)
    {
        // An empty table is refused here, so a save begins with at least one page.
        const int count = static_cast<int>(lua_objlen(L, 1));
        if (count == 0)
            luaL_argerror(L, 1, "the table holds no bitmap");
        for (int i = 1; i <= count; ++i)
        {
            lua_rawgeti(L, 1, i);
            // A null holder means a value of another type, and a null record a bitmap that was
            // deleted. PagesOf later follows both pointers without testing them, so it relies on
            // this loop having passed every page.
            BitmapHolder* holder = ToBitmapObject(L, -1);
            if (!holder)
                luaL_error(L, "bad argument #1 to 'SaveBitmap' (page %d is not an LBitmapData)", i);
            if (!holder->record)
                luaL_error(L, "bad argument #1 to 'SaveBitmap' (the image of page %d was deleted)", i);
            // Popping each page keeps the stack from growing with the length of the table.
            lua_pop(L, 1);
        }
    }
    else
        CheckBitmapRecord(L, 1);
    // Checked after the pages, so when both arguments are wrong the script hears about the first
    // one.
    request.path = luaL_checkstring(L, 2);
    if (!lua_isnoneornil(L, 3))
    {
        luaL_checktype(L, 3, LUA_TTABLE);
        request.quality = static_cast<int>(OptionalWholeField(L, 3, "quality", 1, 100, request.quality));
        request.compression = CheckCompression(L, 3);
        lua_getfield(L, 3, "smallest");
        request.smallest = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        lua_getfield(L, 3, "icc");
        if (!lua_isnil(L, -1))
        {
            // lua_isstring would let a number through, and lua_tolstring would then turn it into
            // text and pass its digits on as a profile.
            if (lua_type(L, -1) != LUA_TSTRING)
                luaL_error(L, "option 'icc' must be a string holding an ICC profile");
            // The options table keeps the string alive during the call.
            request.icc = lua_tolstring(L, -1, &request.icc_size);
        }
        lua_pop(L, 1);
    }
    return request;
}

// Reads the checked pages again with calls that cannot raise.
std::vector<const BitmapData*> PagesOf(lua_State* L, const SaveRequest& request)
{
    std::vector<const BitmapData*> pages;
    if (!request.page_table)
    {
        // The records are borrowed, not copied. The bitmap at argument 1, or the table there,
        // keeps their Lua objects reachable during the save.
        pages.push_back(ToBitmapObject(L, request.pages_index)->record);
        return pages;
    }
    const int count = static_cast<int>(lua_objlen(L, request.pages_index));
    for (int i = 1; i <= count; ++i)
    {
        // Pages are gathered from index 1 upwards, so the file gets them in the order of the
        // table.
        lua_rawgeti(L, request.pages_index, i);
        pages.push_back(ToBitmapObject(L, -1)->record);
        lua_pop(L, 1);
    }
    return pages;
}

// Pushes the error message and returns false when the save failed.
bool Save(lua_State* L, const SaveRequest& request)
{
    try
    {
        imagefiles::SaveOptions options;
        options.jpeg_quality = request.quality;
        options.tiff_compression = request.compression;
        options.smallest_file = request.smallest;
        options.interrupted = InterruptRequested;
        // The profile is copied with its explicit size, so zero bytes inside it do not cut it
        // short. With no profile the option stays empty.
        if (request.icc)
            options.icc_profile.assign(request.icc, request.icc + request.icc_size);
        imagefiles::SaveImageFile(request.path, PagesOf(L, request), options);
        return true;
    }
    catch (const imagefiles::ImageFileInterrupted&)
    {
        lua_pushstring(L, INTERRUPTED_MESSAGE);
    }
    catch (const std::exception& error)
    {
        lua_pushstring(L, error.what());
    }
    return false;
}
}

int LoadBitmapFunction(lua_State* L)
{
    const LoadRequest request = CheckLoadRequest(L);
    // lua_error does not return. The image and any exception were local to LoadAndPush and are
    // already destroyed, so the jump passes over none of them.
    if (!LoadAndPush(L, request))
        return lua_error(L);
    return 2;
}

int SaveBitmapFunction(lua_State* L)
{
    const SaveRequest request = CheckSaveRequest(L);
    // As in loading, the options and the page list are gone by the time the error is raised. A
    // successful save returns nothing to the script.
    if (!Save(L, request))
        return lua_error(L);
    return 0;
}
}
