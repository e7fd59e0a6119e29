// The Windows form of the plug-in tests' loader: the DLL beside the test
// executable, loaded with LoadLibraryA and its entry found with
// GetProcAddress, as a host does.
#include "PluginLoader.h"

#include <windows.h>

#include <iostream>

RegisterInEngineFunction LoadedPluginEntry()
{
    static HMODULE const library = ::LoadLibraryA(ZET_DESCREEN_PLUGIN_FILE);
    if (library == nullptr)
    {
        std::cerr << "LoadLibraryA(" << ZET_DESCREEN_PLUGIN_FILE << ") failed: " << ::GetLastError() << std::endl;
        return nullptr;
    }
    FARPROC entry = ::GetProcAddress(library, "register_in_engine");
    if (entry == nullptr)
        std::cerr << "no register_in_engine: " << ::GetLastError() << std::endl;
    // The entry's type is known only here; the detour through the generic
    // function type keeps the conversion explicit.
    return reinterpret_cast<RegisterInEngineFunction>(reinterpret_cast<void (*)()>(entry));
}
