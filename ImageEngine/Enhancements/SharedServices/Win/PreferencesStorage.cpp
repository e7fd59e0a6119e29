#include "PreferencesStorage.h"

#include "ProfileFile.h"

#include <cstring>

namespace
{
// A value no one writes: reading it back with another default tells a
// missing key from a present one.
constexpr unsigned int ABSENT_PROBE = 6844;
}

PreferencesStorage::PreferencesStorage(const char* path)
{
    if (path == nullptr)
        return;
    const std::size_t size = std::strlen(path) + 1;
    this->path = new char[size];
    std::memcpy(this->path, path, size);
}

PreferencesStorage::~PreferencesStorage()
{
    delete[] path;
}

bool PreferencesStorage::ReadInteger(const char* section, const char* key, unsigned int* value) const
{
    if (path == nullptr || *path == '\0')
        return false;
    if (section == nullptr || key == nullptr || value == nullptr)
        return false;
    const unsigned int read = platform::ReadProfileInteger(section, key, ABSENT_PROBE, path);
    if (read == ABSENT_PROBE && platform::ReadProfileInteger(section, key, 0, path) == 0)
        return false;
    *value = read;
    return true;
}
