// libzet_Descreen.so, loaded once per process with dlopen, as a host loads it.
#ifndef TESTS_PLUGIN_PLUGIN_LOADER_H
#define TESTS_PLUGIN_PLUGIN_LOADER_H

#include "PluginEntry.h"

// Null (with the loader's reason on standard error) when the library or its
// entry cannot be found.
RegisterInEngineFunction LoadedPluginEntry();

#endif
