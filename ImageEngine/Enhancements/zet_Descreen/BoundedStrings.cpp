/*
 * Copies and appends text within a fixed size; the append finds the end of the destination and
 * leaves the rest to the copy.
 */
#include "BoundedStrings.h"

#include <cstring>

namespace bsd
{
std::size_t strlcpy(char* destination, const char* source, std::size_t size)
{
    const std::size_t length = std::strlen(source);
    if (size > 0)
    {
        // With size 4, "abcdef" is stored as "abc" and a zero, and 6 is returned.
        const std::size_t copied = length < size - 1 ? length : size - 1;
        std::memcpy(destination, source, copied);
        destination[copied] = '\0';
    }
    return length;
}

std::size_t strlcat(char* destination, const char* source, std::size_t size)
{
    const void* terminator = std::memchr(destination, '\0', size);
    if (terminator == nullptr)
        return size + std::strlen(source);
    const std::size_t used = static_cast<std::size_t>(static_cast<const char*>(terminator) - destination);
    return used + strlcpy(destination + used, source, size - used);
}
}
