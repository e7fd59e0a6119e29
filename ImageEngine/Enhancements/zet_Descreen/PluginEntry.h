// The plug-in's one entry: a host loads libzet_Descreen and calls
// register_in_engine with its Lua state, which installs the global Descreen.
#ifndef ZET_DESCREEN_PLUGIN_ENTRY_H
#define ZET_DESCREEN_PLUGIN_ENTRY_H

#include "ImageDescreen.h"

struct lua_State;

// Returns 0, which carries no information.
extern "C" ZET_DESCREEN_API int register_in_engine(lua_State* L);

using RegisterInEngineFunction = int (*)(lua_State*);

#endif
