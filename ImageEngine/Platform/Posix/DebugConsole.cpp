/*
 * Looks the variable up again and reopens the target on every write, so the two setters need only
 * change the environment and the next write follows. No descriptor is held between calls.
 */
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
const char CONSOLE_VARIABLE[] = "OSTREVIK_DEBUG_CONSOLE";

// write may take only part of the text, so the loop goes on from the first byte not yet written;
// an error drops the rest.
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

void WriteToDebugConsole(const char* text)
{
    if (text == nullptr)
        return;
    const std::size_t length = std::strlen(text);
    const char* target = std::getenv(CONSOLE_VARIABLE);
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

// The last argument, 0, keeps a value that is already set, an empty one included.
void KeepDebugConsoleQuiet()
{
    ::setenv(CONSOLE_VARIABLE, "", 0);
}

void SendDebugConsoleTo(const char* path)
{
    ::setenv(CONSOLE_VARIABLE, path, 1);
}
}
