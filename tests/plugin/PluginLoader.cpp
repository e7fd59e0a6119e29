/*
 * Loads the plug-in library on the first call and looks up its entry function on every call.
 */
#include "PluginLoader.h"

#include <dlfcn.h>
#include <iostream>

RegisterInEngineFunction LoadedPluginEntry()
{
    // A static local is initialised once, so a failed load is not retried.
    static void* const library = dlopen(ZET_DESCREEN_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        std::cerr << dlerror() << std::endl;
        return nullptr;
    }
    void* entry = dlsym(library, "register_in_engine");
    if (entry == nullptr)
        std::cerr << dlerror() << std::endl;
    return reinterpret_cast<RegisterInEngineFunction>(entry);
}
