// Integer values of a profile (INI) file: sections in square brackets, then
// lines of key = value.
#ifndef PLATFORM_PROFILE_FILE_H
#define PLATFORM_PROFILE_FILE_H

namespace platform
{
// The value of key in section of the file at path, or default_value when the
// file, the section or the key is absent. Names compare without regard to
// case; the first occurrence of the key in the first matching section counts.
// The value's leading decimal digits give the number; a value that does not
// start with a digit gives 0.
unsigned int ReadProfileInteger(const char* section, const char* key, unsigned int default_value,
                                const char* path);
}

#endif
