// As in the host's own functions, the work with C++ objects happens in
// helpers that only push results or an error message; the script functions
// raise afterwards, since Lua's errors skip C++ destructors.
#include "DemoFunctions.h"

#include "BandedDescreen.h"
#include "BitmapAllocation.h"
#include "ComparisonPicture.h"
#include "DemoPage.h"
#include "LBitmapData.h"
#include "ScriptArguments.h"

#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

namespace descreen
{
namespace
{
// Gives a Lua state three global functions: one draws the demo page, one builds a comparison
// picture, one runs the adaptive method on a bitmap. The outer functions read and check the
// script's arguments first, while a Lua error may still jump away freely. A helper then does the
// C++ work, catches std::exception and leaves either its results or one message on top of the
// stack. Its bool tells the outer function whether to return the result count or to raise that
// message.
const int MAX_DETAILS = 16;

void PushDetails(lua_State* L, const std::vector<demo::Region>& details)
{
    // Leaves one table on the stack. Lua lists start at 1, so details[0] goes to key 1; with no
    // details the script gets an empty table, not nil.
    lua_createtable(L, static_cast<int>(details.size()), 0);
    for (std::size_t i = 0; i < details.size(); ++i)
    {
        lua_createtable(L, 0, 4);
        lua_pushnumber(L, details[i].x);
        lua_setfield(L, -2, "x");
        lua_pushnumber(L, details[i].y);
        lua_setfield(L, -2, "y");
        lua_pushnumber(L, details[i].width);
        lua_setfield(L, -2, "width");
        lua_pushnumber(L, details[i].height);
        lua_setfield(L, -2, "height");
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
}

bool DrawAndPush(lua_State* L, demo::PageColour colour)
{
    demo::DemoPage page;
    try
    {
        page = demo::DrawDemoPage(colour);
    }
    catch (const std::exception& error)
    {
        lua_pushstring(L, error.what());
        return false;
    }
    // release() ends page's ownership, so its destructor does not free the bitmap now handed to
    // the script. The bitmap goes first and the details second, the order in which the two results
    // are returned.
    PushBitmapObject(L, page.bitmap.release());
    PushDetails(L, page.details);
    return true;
}

int DrawDemoPageFunction(lua_State* L)
{
    const char* kind = luaL_checkstring(L, 1);
    // Only grey changes this value; the other accepted spellings keep it, and anything else raises
    // an error, from which luaL_argerror does not return.
    demo::PageColour colour = demo::PageColour::Colour;
    if (std::strcmp(kind, "grey") == 0 || std::strcmp(kind, "gray") == 0)
        colour = demo::PageColour::Grey;
    else if (std::strcmp(kind, "colour") != 0 && std::strcmp(kind, "color") != 0)
        luaL_argerror(L, 1, "the page is \"colour\" or \"grey\"");
    if (!DrawAndPush(L, colour))
        return lua_error(L);
    return 2;
}

bool CompareAndPush(lua_State* L, const BitmapData& before, const BitmapData& after, const demo::Region* details,
                    int detail_count, const demo::ComparisonLabels& labels)
{
    imagefiles::BitmapPtr picture;
    try
    {
        picture = demo::ComparisonPicture(before, after, std::vector<demo::Region>(details, details + detail_count),
                                          labels);
    }
    catch (const std::exception& error)
    {
        lua_pushstring(L, error.what());
        return false;
    }
    PushBitmapObject(L, picture.release());
    return true;
}

int ComparisonPictureFunction(lua_State* L)
{
    const BitmapData* before = host::CheckBitmapRecord(L, 1);
    const BitmapData* after = host::CheckBitmapRecord(L, 2);
    // A fixed array, because the checks below may raise Lua errors, which would skip a vector's
    // destructor. The count is therefore checked against MAX_DETAILS before the first element is
    // written.
    demo::Region details[MAX_DETAILS];
    int detail_count = 0;
    if (!lua_isnoneornil(L, 3))
    {
        luaL_checktype(L, 3, LUA_TTABLE);
        const int count = static_cast<int>(lua_objlen(L, 3));
        luaL_argcheck(L, count <= MAX_DETAILS, 3, "too many details");
        for (int i = 1; i <= count; ++i)
        {
            lua_rawgeti(L, 3, i);
            if (!lua_istable(L, -1))
                luaL_error(L, "detail %d is not a table {x =, y =, width =, height =}", i);
            // The absolute index still names this detail's table when further values are pushed,
            // which -1 would not.
            const int table = lua_gettop(L);
            demo::Region& region = details[detail_count++];
            region.x = static_cast<std::uint32_t>(host::OptionalWholeField(L, table, "x", 0, 0xFFFFFFFF, 0));
            region.y = static_cast<std::uint32_t>(host::OptionalWholeField(L, table, "y", 0, 0xFFFFFFFF, 0));
            region.width = static_cast<std::uint32_t>(host::OptionalWholeField(L, table, "width", 0, 4096, 0));
            region.height = static_cast<std::uint32_t>(host::OptionalWholeField(L, table, "height", 0, 4096, 0));
            lua_pop(L, 1);
        }
    }
    demo::ComparisonLabels labels;
    if (!lua_isnoneornil(L, 4))
        labels.before = luaL_checkstring(L, 4);
    if (!lua_isnoneornil(L, 5))
        labels.after = luaL_checkstring(L, 5);
    if (!CompareAndPush(L, *before, *after, details, detail_count, labels))
        return lua_error(L);
    return 1;
}

bool AdaptiveAndPush(lua_State* L, const BitmapData& source)
{
    std::string failure;
    try
    {
        // The destination takes the source's size, format and stride, since the bands need both
        // bitmaps to have the same geometry.
        imagefiles::BitmapPtr result =
            imagefiles::AllocateBitmap(source.width, source.height, static_cast<PixelFormat>(source.pixel_format),
                                       source.resolution, source.stride);
        MethodSettings method;
        method.method = Method::Adaptive;
        // hardware_concurrency() may return 0 when the core count is unknown; max makes that one
        // thread. The empty monitor sets neither a cancel poll nor a progress callback.
        const BandResult outcome =
            DescreenInBands(source, *result, std::max(1u, std::thread::hardware_concurrency()), BandMonitor(), method);
        if (outcome.outcome == BandOutcome::Completed)
        {
            PushBitmapObject(L, result.release());
            return true;
        }
        failure = outcome.outcome == BandOutcome::Failed ? outcome.reason : "cancelled";
    }
    catch (const std::exception& error)
    {
        failure = error.what();
    }
    lua_pushstring(L, ("the adaptive method failed: " + failure).c_str());
    return false;
}

int DescreenAdaptiveFunction(lua_State* L)
{
    const BitmapData* source = host::CheckBitmapRecord(L, 1);
    if (!AdaptiveAndPush(L, *source))
        return lua_error(L);
    return 1;
}
}

void InstallDemoFunctions(lua_State* L)
{
    lua_pushcfunction(L, DrawDemoPageFunction);
    lua_setglobal(L, "DrawDemoPage");
    lua_pushcfunction(L, ComparisonPictureFunction);
    lua_setglobal(L, "ComparisonPicture");
    lua_pushcfunction(L, DescreenAdaptiveFunction);
    lua_setglobal(L, "DescreenAdaptive");
}
}
