/*
 * Publishes the host's C functions as Lua globals from one table of names, and lets a script
 * signal the process's cancel event itself.
 */
#include "HostFunctions.h"

#include "DefaultCallBack.h"
#include "ProcessCancelEvent.h"

namespace host
{
int RequestCancelFunction(lua_State* L)
{
    lua_pushboolean(L, SignalProcessCancelEvent());
    return 1;
}

void InstallHostFunctions(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"LoadBitmap", LoadBitmapFunction},
        {"SaveBitmap", SaveBitmapFunction},
        {"NewBitmap", NewBitmapFunction},
        {"GetPixels", GetPixelsFunction},
        {"SetPixels", SetPixelsFunction},
        {"RequestCancel", RequestCancelFunction},
        {"CallBack", DefaultCallBack},
        {nullptr, nullptr},
    };
    // The entry with a null name ends the loop, so it must stay last.
    for (const luaL_Reg* function = functions; function->name; ++function)
    {
        lua_pushcfunction(L, function->func);
        lua_setglobal(L, function->name);
    }
}
}
