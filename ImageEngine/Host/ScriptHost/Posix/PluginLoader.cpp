#include "PluginLoader.h"

#include "HostError.h"
#include "PluginRegistration.h"
#include "PluginSearch.h"

#include <climits>
#include <dlfcn.h>
#include <unistd.h>

namespace host
{
namespace
{
// Empty when the program's own path is unknown: the working folder is no
// stand-in for it, or a plug-in placed there would be loaded unasked.
std::string ProgramFolder()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return std::string();
    const std::string program(path, static_cast<std::size_t>(length));
    const std::size_t slash = program.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string() : program.substr(0, slash);
}

// dlopen looks up a bare name in the library path, not in the working folder.
std::string LoadablePath(const std::string& path)
{
    return path.find('/') == std::string::npos ? "./" + path : path;
}
}

bool IsPluginFile(const std::string& path)
{
    return access(path.c_str(), R_OK) == 0;
}

void LoadPlugin(lua_State* L, const std::string& path)
{
    void* library = dlopen(LoadablePath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        throw HostError("cannot load the plug-in '" + path + "': " + dlerror());
    auto entry = reinterpret_cast<lua_CFunction>(dlsym(library, PLUGIN_ENTRY_NAME));
    if (!entry)
    {
        dlclose(library);
        throw MissingEntryError(path);
    }
    // The library stays loaded: the state holds its functions until the end.
    RegisterPlugin(L, entry, path);
}

std::vector<std::string> DefaultPluginCandidates()
{
    std::vector<std::string> candidates = SearchPathCandidates(':', "/");
    const std::string program_folder = ProgramFolder();
    if (program_folder.empty())
        return candidates;
    candidates.push_back(program_folder + "/" + IMAGEENG_INSTALLED_PLUGIN_FOLDER + "/" + IMAGEENG_PLUGIN_FILE_NAME);
    candidates.push_back(program_folder + "/" + IMAGEENG_BUILD_PLUGIN_FOLDER + "/" + IMAGEENG_PLUGIN_FILE_NAME);
    return candidates;
}
}
