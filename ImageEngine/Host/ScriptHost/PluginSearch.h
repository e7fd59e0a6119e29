// The platform-independent half of finding the default plug-in. The platform
// gives the candidates (DefaultPluginCandidates) and says which files exist.
#ifndef HOST_SCRIPT_HOST_PLUGIN_SEARCH_H
#define HOST_SCRIPT_HOST_PLUGIN_SEARCH_H

#include <string>
#include <vector>

namespace host
{
// The plug-in file in each folder of IMAGEENG_PLUGIN_PATH, in order; none
// when the variable is unset. Empty folders of the list are skipped.
std::vector<std::string> SearchPathCandidates(char list_separator, const char* folder_separator);

// Defined by the platform: whether a candidate is a file the host can load.
bool IsPluginFile(const std::string& path);
}

#endif
