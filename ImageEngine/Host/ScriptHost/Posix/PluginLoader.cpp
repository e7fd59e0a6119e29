#include "PluginLoader.h"

#include "HostError.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace host
{
namespace
{
const char ENTRY_NAME[] = "register_in_engine";

std::string ProgramFolder()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    const std::string program(path, static_cast<std::size_t>(length));
    const std::size_t slash = program.find_last_of('/');
    return slash == std::string::npos ? "." : program.substr(0, slash);
}

void AppendSearchPath(std::vector<std::string>& candidates, const char* search_path)
{
    const std::string folders = search_path;
    std::size_t start = 0;
    while (start <= folders.size())
    {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        if (end > start)
            candidates.push_back(folders.substr(start, end - start) + "/" + IMAGEENG_PLUGIN_FILE_NAME);
        start = end + 1;
    }
}

// dlopen looks up a bare name in the library path, not in the working folder.
std::string LoadablePath(const std::string& path)
{
    return path.find('/') == std::string::npos ? "./" + path : path;
}
}

void LoadPlugin(lua_State* L, const std::string& path)
{
    void* library = dlopen(LoadablePath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        throw HostError("cannot load the plug-in '" + path + "': " + dlerror());
    auto entry = reinterpret_cast<lua_CFunction>(dlsym(library, ENTRY_NAME));
    if (!entry)
    {
        dlclose(library);
        throw HostError("'" + path + "' is not a plug-in: it has no " + ENTRY_NAME + " entry");
    }
    // The library stays loaded: the state holds its functions until the end.
    lua_pushcfunction(L, entry);
    if (lua_pcall(L, 0, 0, 0) != 0)
    {
        const std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "unknown error";
        lua_pop(L, 1);
        throw HostError("the plug-in '" + path + "' failed to register: " + message);
    }
}

std::vector<std::string> DefaultPluginCandidates()
{
    std::vector<std::string> candidates;
    if (const char* search_path = std::getenv("IMAGEENG_PLUGIN_PATH"))
        AppendSearchPath(candidates, search_path);
    const std::string program_folder = ProgramFolder();
    candidates.push_back(program_folder + "/" + IMAGEENG_INSTALLED_PLUGIN_FOLDER + "/" + IMAGEENG_PLUGIN_FILE_NAME);
    candidates.push_back(program_folder + "/" + IMAGEENG_BUILD_PLUGIN_FOLDER + "/" + IMAGEENG_PLUGIN_FILE_NAME);
    return candidates;
}

std::string FindDefaultPlugin()
{
    const std::vector<std::string> candidates = DefaultPluginCandidates();
    std::string searched;
    for (const std::string& candidate : candidates)
    {
        if (access(candidate.c_str(), R_OK) == 0)
            return candidate;
        searched += "\n  " + candidate;
    }
    throw HostError(std::string("cannot find the plug-in ") + IMAGEENG_PLUGIN_FILE_NAME + "; looked for" + searched +
                    "\n(give one with --plugin PATH or set IMAGEENG_PLUGIN_PATH)");
}
}
