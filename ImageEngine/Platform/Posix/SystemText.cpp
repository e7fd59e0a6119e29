#include "SystemText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace platform
{
namespace
{
// strerror_r comes in two forms; both are accepted so the text is found
// whichever the C library declares.
[[maybe_unused]] const char* ErrorTextOf(int result, const char* buffer)
{
    return result == 0 ? buffer : nullptr;
}

[[maybe_unused]] const char* ErrorTextOf(const char* result, const char*)
{
    return result;
}

void CopyBounded(char* text, std::size_t capacity, const char* source)
{
    const std::size_t length = std::min(std::strlen(source), capacity - 1);
    std::memcpy(text, source, length);
    text[length] = '\0';
}
}

bool FormatLocalTime(char* text, std::size_t capacity)
{
    if (capacity == 0)
        return false;
    text[0] = '\0';
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr)
        return false;
    if (std::strftime(text, capacity, "%H:%M:%S", &local) != 0)
        return true;
    text[0] = '\0';
    return false;
}

unsigned long CurrentThreadId()
{
    return static_cast<unsigned long>(::gettid());
}

unsigned int LastErrorCode()
{
    return static_cast<unsigned int>(errno);
}

bool FormatSystemErrorText(unsigned int code, char* text, std::size_t capacity)
{
    if (capacity == 0)
        return false;
    text[0] = '\0';
    const int error_number = static_cast<int>(code);
    // The C library makes up "Unknown error N" for codes it has no message for;
    // that is no message of the system's.
    if (::strerrordesc_np(error_number) == nullptr)
        return false;
    char message[1024] = "";
    const char* found = ErrorTextOf(::strerror_r(error_number, message, sizeof message), message);
    if (found == nullptr || *found == '\0')
        return false;
    CopyBounded(text, capacity, found);
    return true;
}
}
