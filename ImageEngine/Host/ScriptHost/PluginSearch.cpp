/*
 * Builds candidate paths from the environment and picks the first that the platform accepts as a
 * plug-in file.
 */
#include "PluginSearch.h"

#include "HostError.h"
#include "PluginLoader.h"

#include <cstdlib>

namespace host
{
std::vector<std::string> SearchPathCandidates(char list_separator, const char* folder_separator)
{
    std::vector<std::string> candidates;
    const char* search_path = std::getenv("IMAGEENG_PLUGIN_PATH");
    if (!search_path)
        return candidates;
    const std::string folders = search_path;
    std::size_t start = 0;
    while (start <= folders.size())
    {
        std::size_t end = folders.find(list_separator, start);
        if (end == std::string::npos)
            end = folders.size();
        // With ':' as separator, "/a::/b" gives ends 2, 3 and 6; the second equals its start and
        // is skipped.
        if (end > start)
            candidates.push_back(folders.substr(start, end - start) + folder_separator + IMAGEENG_PLUGIN_FILE_NAME);
        // After the last folder this is size + 1, which ends the loop.
        start = end + 1;
    }
    return candidates;
}

std::string FindDefaultPlugin()
{
    const std::vector<std::string> candidates = DefaultPluginCandidates();
    std::string searched;
    for (const std::string& candidate : candidates)
    {
        if (IsPluginFile(candidate))
            return candidate;
        // Kept for the error, which lists each rejected path on its own line.
        searched += "\n  " + candidate;
    }
    throw HostError(std::string("cannot find the plug-in ") + IMAGEENG_PLUGIN_FILE_NAME + "; looked for" + searched +
                    "\n(give one with --plugin PATH or set IMAGEENG_PLUGIN_PATH)");
}
}
