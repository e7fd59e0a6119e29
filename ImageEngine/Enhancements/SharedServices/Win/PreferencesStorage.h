// Integer values of an INI-style settings file.
#ifndef SHARED_SERVICES_PREFERENCES_STORAGE_H
#define SHARED_SERVICES_PREFERENCES_STORAGE_H

class PreferencesStorage
{
public:
    // Keeps a copy of path; a null path gives a storage that reads nothing.
    explicit PreferencesStorage(const char* path);
    virtual ~PreferencesStorage();
    PreferencesStorage(const PreferencesStorage&) = delete;
    PreferencesStorage& operator=(const PreferencesStorage&) = delete;

    // True and value set when the key is present; false and value untouched
    // otherwise.
    bool ReadInteger(const char* section, const char* key, unsigned int* value) const;

private:
    char* path = nullptr;
};

#endif
