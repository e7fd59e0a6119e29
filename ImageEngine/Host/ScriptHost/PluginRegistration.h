// The platform-independent half of loading a plug-in: what the host does with
// the entry once the platform's loader has found it.
#ifndef HOST_SCRIPT_HOST_PLUGIN_REGISTRATION_H
#define HOST_SCRIPT_HOST_PLUGIN_REGISTRATION_H

#include "HostError.h"

#include <lua.hpp>

#include <string>

namespace host
{
inline constexpr char PLUGIN_ENTRY_NAME[] = "register_in_engine";

// For a library at path that exports no PLUGIN_ENTRY_NAME.
HostError MissingEntryError(const std::string& path);
// Calls the entry with L; throws HostError with the plug-in's message when it fails.
void RegisterPlugin(lua_State* L, lua_CFunction entry, const std::string& path);
}

#endif
