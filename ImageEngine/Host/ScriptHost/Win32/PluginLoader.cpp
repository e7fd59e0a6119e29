#include "PluginLoader.h"

#include "HostError.h"
#include "PluginRegistration.h"
#include "PluginSearch.h"
#include "SystemMessage.h"
#include "SystemText.h"

#include <windows.h>

namespace host
{
namespace
{
// Empty when the program's own path is unknown: the working folder is no
// stand-in for it, or a plug-in placed there would be loaded unasked.
std::string ProgramFolder()
{
    char path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return std::string();
    const std::string program(path, length);
    const std::size_t separator = program.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : program.substr(0, separator);
}

// A bare or relative name would let LoadLibrary search its folders (the
// program's, the system's, the working folder, PATH) and take whichever
// file of that name comes first. The full path names one file.
std::string FullPath(const std::string& path)
{
    char full[MAX_PATH];
    const DWORD length = ::GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH)
        throw HostError("cannot load the plug-in '" + path + "': " + imagefiles::SystemMessage(platform::LastErrorCode()));
    return std::string(full, length);
}
}

bool IsPluginFile(const std::string& path)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void LoadPlugin(lua_State* L, const std::string& path)
{
    // Its own folder first for the libraries it needs in turn (lua51.dll).
    HMODULE library = ::LoadLibraryExA(FullPath(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library)
        throw HostError("cannot load the plug-in '" + path + "': " + imagefiles::SystemMessage(platform::LastErrorCode()));
    // The entry's type is known only here; the detour through the generic
    // function type keeps the conversion explicit.
    auto entry = reinterpret_cast<lua_CFunction>(
        reinterpret_cast<void (*)()>(::GetProcAddress(library, PLUGIN_ENTRY_NAME)));
    if (!entry)
    {
        ::FreeLibrary(library);
        throw MissingEntryError(path);
    }
    // The library stays loaded: the state holds its functions until the end.
    RegisterPlugin(L, entry, path);
}

std::vector<std::string> DefaultPluginCandidates()
{
    std::vector<std::string> candidates = SearchPathCandidates(';', "\\");
    const std::string program_folder = ProgramFolder();
    if (program_folder.empty())
        return candidates;
    // A Windows installation keeps DLLs beside the programs.
    candidates.push_back(program_folder + "\\" + IMAGEENG_PLUGIN_FILE_NAME);
    candidates.push_back(program_folder + "\\" + IMAGEENG_BUILD_PLUGIN_FOLDER + "\\" + IMAGEENG_PLUGIN_FILE_NAME);
    return candidates;
}
}
