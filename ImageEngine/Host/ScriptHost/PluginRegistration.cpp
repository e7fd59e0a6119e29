/*
 * Turns a missing plug-in entry, or a Lua error raised by the entry, into a HostError.
 */
#include "PluginRegistration.h"

namespace host
{
HostError MissingEntryError(const std::string& path)
{
    return HostError("'" + path + "' is not a plug-in: it has no " + PLUGIN_ENTRY_NAME + " entry");
}

void RegisterPlugin(lua_State* L, lua_CFunction entry, const std::string& path)
{
    lua_pushcfunction(L, entry);
    if (lua_pcall(L, 0, 0, 0) != 0)
    {
        // Copied before the pop, after which Lua may collect the string.
        const std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "unknown error";
        lua_pop(L, 1);
        throw HostError("the plug-in '" + path + "' failed to register: " + message);
    }
}
}
