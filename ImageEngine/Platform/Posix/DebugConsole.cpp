#include "DebugConsole.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform
{
namespace
{
void WriteAll(int fd, const char* text, std::size_t length)
{
    while (length > 0)
    {
        const ssize_t written = ::write(fd, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}
}

// OSTREVIK_DEBUG_CONSOLE redirects the console: a path is appended to, an
// empty value discards. Without it the console is standard error.
void WriteToDebugConsole(const char* text)
{
    if (text == nullptr)
        return;
    const std::size_t length = std::strlen(text);
    const char* target = std::getenv("OSTREVIK_DEBUG_CONSOLE");
    if (target == nullptr)
    {
        WriteAll(STDERR_FILENO, text, length);
        return;
    }
    if (*target == '\0')
        return;
    const int fd = ::open(target, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    WriteAll(fd, text, length);
    ::close(fd);
}
}
