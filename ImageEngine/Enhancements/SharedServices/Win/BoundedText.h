// Copying and appending into fixed-capacity text buffers: the result is always
// NUL-terminated and cut at the capacity, never written past it.
#ifndef SHARED_SERVICES_BOUNDED_TEXT_H
#define SHARED_SERVICES_BOUNDED_TEXT_H

#include <algorithm>
#include <cstddef>
#include <cstring>

inline void AppendBounded(char* buffer, std::size_t capacity, const char* text)
{
    const std::size_t used = std::strlen(buffer);
    if (text == nullptr || used + 1 >= capacity)
        return;
    const std::size_t room = capacity - 1 - used;
    const std::size_t length = std::min(std::strlen(text), room);
    std::memcpy(buffer + used, text, length);
    buffer[used + length] = '\0';
}

inline void CopyBounded(char* buffer, std::size_t capacity, const char* text)
{
    if (capacity == 0)
        return;
    buffer[0] = '\0';
    AppendBounded(buffer, capacity, text);
}

#endif
