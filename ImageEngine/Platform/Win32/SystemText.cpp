#include "SystemText.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <windows.h>

namespace platform
{
namespace
{
int CapacityOf(std::size_t capacity)
{
    return capacity > INT_MAX ? INT_MAX : static_cast<int>(capacity);
}
}

bool FormatLocalTime(char* text, std::size_t capacity)
{
    if (capacity == 0)
        return false;
    text[0] = '\0';
    if (::GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT, nullptr, nullptr, text,
                         CapacityOf(capacity)) != 0)
        return true;
    text[0] = '\0';
    return false;
}

unsigned long CurrentThreadId()
{
    return ::GetCurrentThreadId();
}

unsigned int LastErrorCode()
{
    return ::GetLastError();
}

// The system fails outright when its message does not fit a buffer it is
// given, so it allocates the buffer itself and the message is cut here. The
// message keeps the line break with which the system ends it.
bool FormatSystemErrorText(unsigned int code, char* text, std::size_t capacity)
{
    if (capacity == 0)
        return false;
    text[0] = '\0';
    char* message = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        LANG_USER_DEFAULT, reinterpret_cast<char*>(&message), 0, nullptr);
    if (length == 0 || message == nullptr)
        return false;
    const std::size_t kept = std::min<std::size_t>(length, capacity - 1);
    std::memcpy(text, message, kept);
    text[kept] = '\0';
    ::LocalFree(message);
    return true;
}
}
