/*
 * Stores Descreen as a global of the given Lua state and logs that to standard output.
 */
#include "PluginEntry.h"

#include "DescreenCommand.h"

#include <iostream>
#include <lua.hpp>

extern "C" int register_in_engine(lua_State* L)
{
    lua_pushcfunction(L, Descreen);
    lua_setfield(L, LUA_GLOBALSINDEX, "Descreen");
    std::cout << "registered - Descreen plug-in" << std::endl;
    return 0;
}
