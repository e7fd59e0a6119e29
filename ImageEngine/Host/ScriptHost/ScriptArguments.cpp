/*
 * Turns script arguments and option fields into checked C++ values. Numbers are compared as
 * lua_Number and converted only once they have passed. The Check functions raise a Lua error on a
 * bad value, while ToBitmapObject answers null and leaves the decision to its caller.
 */
#include "ScriptArguments.h"

#include <cmath>

namespace host
{
std::int64_t CheckWholeNumber(lua_State* L, int index, std::int64_t smallest, std::int64_t largest, const char* what)
{
    const lua_Number value = luaL_checknumber(L, index);
    // NaN fails as well, because it is unequal to its own floor; an infinity fails one of the
    // bounds.
    if (value != std::floor(value) || value < static_cast<lua_Number>(smallest) ||
        value > static_cast<lua_Number>(largest))
        luaL_argerror(L, index,
                      lua_pushfstring(L, "%s must be a whole number from %f to %f", what,
                                      static_cast<lua_Number>(smallest), static_cast<lua_Number>(largest)));
    return static_cast<std::int64_t>(value);
}

std::int64_t OptionalWholeField(lua_State* L, int index, const char* field, std::int64_t smallest,
                                std::int64_t largest, std::int64_t fallback)
{
    lua_getfield(L, index, field);
    std::int64_t value = fallback;
    if (!lua_isnil(L, -1))
    {
        const lua_Number number = lua_tonumber(L, -1);
        // lua_tonumber gives 0 for a non-number, so lua_isnumber must tell that from a real 0. A
        // numeric string such as "300" passes.
        if (!lua_isnumber(L, -1) || number != std::floor(number) || number < static_cast<lua_Number>(smallest) ||
            number > static_cast<lua_Number>(largest))
            luaL_error(L, "option '%s' must be a whole number from %f to %f", field,
                       static_cast<lua_Number>(smallest), static_cast<lua_Number>(largest));
        value = static_cast<std::int64_t>(number);
    }
    lua_pop(L, 1);
    return value;
}

BitmapData* CheckBitmapRecord(lua_State* L, int index)
{
    BitmapHolder* holder = CheckBitmapObject(L, index);
    if (!holder->record)
        luaL_argerror(L, index, "the image was deleted");
    return holder->record;
}

BitmapHolder* ToBitmapObject(lua_State* L, int index)
{
    void* data = lua_touserdata(L, index);
    // lua_getmetatable pushes nothing when there is no metatable, so this return leaves the stack
    // balanced.
    if (!data || !lua_getmetatable(L, index))
        return nullptr;
    luaL_getmetatable(L, "LBitmapData");
    const bool is_bitmap = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return is_bitmap ? static_cast<BitmapHolder*>(data) : nullptr;
}
}
