// Texts and values the system gives about itself: the local time, the calling
// thread, the last error and the message of an error code.
#ifndef PLATFORM_SYSTEM_TEXT_H
#define PLATFORM_SYSTEM_TEXT_H

#include <cstddef>

namespace platform
{
// The current local time on the 24-hour clock; false (and an empty text) when
// the system cannot give it.
bool FormatLocalTime(char* text, std::size_t capacity);

unsigned long CurrentThreadId();

// The calling thread's last system error code.
unsigned int LastErrorCode();

// The system's message for an error code, truncated to the capacity; false
// (and an empty text) when the system has no message for it.
bool FormatSystemErrorText(unsigned int code, char* text, std::size_t capacity);
}

#endif
