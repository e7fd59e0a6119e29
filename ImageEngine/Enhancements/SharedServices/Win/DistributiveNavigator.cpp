/*
 * Builds the paths of the diagnostics files: a root folder is resolved, then the folder and file
 * names are joined to it in one shared static buffer. Each new path replaces the one before, so a
 * result must be used or copied before another is requested.
 */
#include "DistributiveNavigator.h"

#include "BoundedText.h"
#include "MemoryChunks.h"
#include "ShellFolderHelpers.h"

#include <cstring>

namespace
{
const char* PathInDiagnosticsFolder(const char* file)
{
    char folder_name[256];
    char file_name[64];
    CopyBounded(folder_name, sizeof folder_name, "Ostrevik");
    CopyBounded(file_name, sizeof file_name, file);
    return ComposePath(DistributiveNavigator::PathToDataRootFolder(), nullptr, folder_name, file_name);
}
}

const char* DistributiveNavigator::PathToDataRootFolder()
{
    // The major version sits above the low 16 bits, so 5.0 is 0x50000.
    if (GetDllVersion("Shell32.dll") >= 0x50000)
        return GetPathByFolderID(platform::LOCAL_APPDATA_FOLDER);
    return PathToTemporaryRootFolder();
}

const char* DistributiveNavigator::PathToSettingsFile()
{
    return PathInDiagnosticsFolder("Debug.ini");
}

const char* DistributiveNavigator::PathToLogFile()
{
    return PathInDiagnosticsFolder("Log.txt");
}

const char* ComposePath(const char* first, const char* second, const char* third, const char* fourth)
{
    static MemoryChunk<MemoryPolicyMalloc, char> path;
    const char* const separator = platform::PATH_SEPARATOR;
    const std::size_t separator_length = std::strlen(separator);
    const char* const later[] = {second, third, fourth};

    std::size_t length = first != nullptr ? std::strlen(first) : separator_length;
    for (const char* component : later)
        if (component != nullptr)
            length += separator_length + std::strlen(component);
    // With a one-character separator, the components "C:\a", null, "b" and "c.txt" need 4 + 2 + 6
    // = 12 characters, 13 with the terminator.
    const std::size_t capacity = length + 1;

    // The old block is freed here, so no component may point into an earlier result.
    if (!path.Create(static_cast<unsigned int>(capacity)))
        return nullptr;
    char* text = path.Get();
    text[0] = '\0';
    AppendBounded(text, capacity, first);
    for (const char* component : later)
    {
        if (component == nullptr)
            continue;
        AppendBounded(text, capacity, separator);
        AppendBounded(text, capacity, component);
    }
    return text;
}

