#include "PluginLoader.h"

#include "HostError.h"
#include "SystemText.h"

#include <windows.h>

#include <cstdlib>

namespace host
{
namespace
{
const char ENTRY_NAME[] = "register_in_engine";

std::string ProgramFolder()
{
    char path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return ".";
    const std::string program(path, length);
    const std::size_t separator = program.find_last_of("\\/");
    return separator == std::string::npos ? "." : program.substr(0, separator);
}

void AppendSearchPath(std::vector<std::string>& candidates, const char* search_path)
{
    const std::string folders = search_path;
    std::size_t start = 0;
    while (start <= folders.size())
    {
        std::size_t end = folders.find(';', start);
        if (end == std::string::npos)
            end = folders.size();
        if (end > start)
            candidates.push_back(folders.substr(start, end - start) + "\\" + IMAGEENG_PLUGIN_FILE_NAME);
        start = end + 1;
    }
}

std::string SystemMessage(unsigned int code)
{
    char message[1024];
    std::string text = platform::FormatSystemErrorText(code, message, sizeof message) ? message
                                                                                      : "error " + std::to_string(code);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

bool IsReadableFile(const std::string& path)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}
}

void LoadPlugin(lua_State* L, const std::string& path)
{
    HMODULE library = ::LoadLibraryA(path.c_str());
    if (!library)
        throw HostError("cannot load the plug-in '" + path + "': " + SystemMessage(platform::LastErrorCode()));
    // The entry's type is known only here; the detour through the generic
    // function type keeps the conversion explicit.
    auto entry = reinterpret_cast<lua_CFunction>(
        reinterpret_cast<void (*)()>(::GetProcAddress(library, ENTRY_NAME)));
    if (!entry)
    {
        ::FreeLibrary(library);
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
    // A Windows installation keeps DLLs beside the programs.
    candidates.push_back(program_folder + "\\" + IMAGEENG_PLUGIN_FILE_NAME);
    candidates.push_back(program_folder + "\\" + IMAGEENG_BUILD_PLUGIN_FOLDER + "\\" + IMAGEENG_PLUGIN_FILE_NAME);
    return candidates;
}

std::string FindDefaultPlugin()
{
    const std::vector<std::string> candidates = DefaultPluginCandidates();
    std::string searched;
    for (const std::string& candidate : candidates)
    {
        if (IsReadableFile(candidate))
            return candidate;
        searched += "\n  " + candidate;
    }
    throw HostError(std::string("cannot find the plug-in ") + IMAGEENG_PLUGIN_FILE_NAME + "; looked for" + searched +
                    "\n(give one with --plugin PATH or set IMAGEENG_PLUGIN_PATH)");
}
}
