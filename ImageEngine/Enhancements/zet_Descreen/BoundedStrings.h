// Bounded copy and append with the BSD contract: the destination always ends
// in a zero byte when size is above 0, and the result is the length of the
// string that was tried, so a result of size or more means the text was cut.
// The C library of the platform has none of its own.
#ifndef ZET_DESCREEN_BOUNDED_STRINGS_H
#define ZET_DESCREEN_BOUNDED_STRINGS_H

#include <cstddef>

namespace bsd
{
std::size_t strlcpy(char* destination, const char* source, std::size_t size);
// Appends nothing when destination holds no zero byte within size bytes, and
// then returns size plus the length of source.
std::size_t strlcat(char* destination, const char* source, std::size_t size);
}

#endif
