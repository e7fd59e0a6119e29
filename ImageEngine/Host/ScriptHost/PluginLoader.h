// Plug-ins: shared libraries with an exported register_in_engine(lua_State*)
// that the host calls once with its state.
//
// The default plug-in, libzet_Descreen.so, is looked for in this order:
//   1. each folder of the environment variable IMAGEENG_PLUGIN_PATH
//      (separated by ':');
//   2. beside the installed programs: <folder of the program>/../lib (the
//      install tree's library folder, however the prefix is laid out);
//   3. in the build tree, where the build puts the plug-in.
// The first file found is loaded.
#ifndef HOST_SCRIPT_HOST_PLUGIN_LOADER_H
#define HOST_SCRIPT_HOST_PLUGIN_LOADER_H

#include <lua.hpp>

#include <string>
#include <vector>

namespace host
{
// Throws HostError when the library cannot be loaded, has no entry or fails to register.
void LoadPlugin(lua_State* L, const std::string& path);

std::vector<std::string> DefaultPluginCandidates();
// The first candidate that exists; throws HostError naming every place searched.
std::string FindDefaultPlugin();
}

#endif
