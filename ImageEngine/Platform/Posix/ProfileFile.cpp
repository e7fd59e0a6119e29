/*
 * Looks up one number by letting the inih parser call TakeFirstMatch for the entries it reads. A
 * ProfileLookup on the stack carries the wanted names in and the result out, so calls share no
 * state. The parser's return value is not used: a file that cannot be opened leaves found false,
 * which yields the default.
 */
#include "ProfileFile.h"

#include <ini.h>
#include <strings.h>

namespace platform
{
namespace
{
struct ProfileLookup
{
    const char* section;
    const char* key;
    unsigned int value;
    bool found;
    bool inside_first_match;
    bool first_match_passed;
};

unsigned int LeadingDecimalNumber(const char* text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    unsigned int number = 0;
    // Stops at the first character that is no digit: "12px" gives 12 and "-5" gives 0. Too large a
    // number wraps around, as unsigned arithmetic does.
    for (; *text >= '0' && *text <= '9'; ++text)
        number = number * 10u + static_cast<unsigned int>(*text - '0');
    return number;
}

// Later sections of the same name are not searched: the first one decides.
int TakeFirstMatch(void* user, const char* section, const char* name, const char* value)
{
    ProfileLookup& lookup = *static_cast<ProfileLookup*>(user);
    const bool section_matches = ::strcasecmp(section, lookup.section) == 0;
    if (lookup.inside_first_match && !section_matches)
    {
        lookup.inside_first_match = false;
        lookup.first_match_passed = true;
    }
    if (!section_matches || lookup.first_match_passed || lookup.found)
        return 1;
    lookup.inside_first_match = true;
    if (::strcasecmp(name, lookup.key) == 0)
    {
        lookup.value = LeadingDecimalNumber(value);
        lookup.found = true;
    }
    // Nonzero tells the parser to go on, even once the key is found.
    return 1;
}
}

unsigned int ReadProfileInteger(const char* section, const char* key, unsigned int default_value,
                                const char* path)
{
    if (section == nullptr || key == nullptr || path == nullptr)
        return default_value;
    ProfileLookup lookup{section, key, 0, false, false, false};
    ::ini_parse(path, TakeFirstMatch, &lookup);
    return lookup.found ? lookup.value : default_value;
}
}
