#include "BitmapMethods.h"
#include "LBitmapData.h"

void InstallBitmapClass(lua_State* L)
{
    luaL_newmetatable(L, "LBitmapData");
    // Objects find their methods in the metatable itself.
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_register(L, nullptr, LBitmapDataMethods);
    luaL_register(L, nullptr, LBitmapDataMetamethods);
    lua_pop(L, 1);
}
