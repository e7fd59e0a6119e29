#include "ProfileFile.h"

#include <windows.h>

namespace platform
{
unsigned int ReadProfileInteger(const char* section, const char* key, unsigned int default_value,
                                const char* path)
{
    // A null section or key would make the system enumerate names instead.
    if (section == nullptr || key == nullptr || path == nullptr)
        return default_value;
    return ::GetPrivateProfileIntA(section, key, static_cast<INT>(default_value), path);
}
}
