// Where the diagnostics files lie: the folder "Ostrevik" under the data root,
// which is the local application data folder, or the temporary-files folder
// under a shell older than 5.0.
#ifndef SHARED_SERVICES_DISTRIBUTIVE_NAVIGATOR_H
#define SHARED_SERVICES_DISTRIBUTIVE_NAVIGATOR_H

class DistributiveNavigator
{
public:
    // In the static buffer of the shell folder function that found it; null
    // when that function failed. Resolved anew at every call.
    static const char* PathToDataRootFolder();
    // "Debug.ini" and "Log.txt", in the ComposePath buffer.
    static const char* PathToSettingsFile();
    static const char* PathToLogFile();
};

// Joins the components that are not null with single path separators; a null
// first component makes the path start with a separator. The result lives in
// a static buffer, recreated at every call; null when it cannot be allocated.
const char* ComposePath(const char* first, const char* second, const char* third, const char* fourth);

#endif
