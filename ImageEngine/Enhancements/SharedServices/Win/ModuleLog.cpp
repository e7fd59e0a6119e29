#include "ModuleLog.h"

#include "DebugConsole.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
// Interim module log: each message as one line on the debug console.
class ConsoleLogger : public AbstractLogger
{
public:
    bool Print(const char* format, ...) override
    {
        char line[1024];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(line, sizeof line - 1, format, arguments);
        va_end(arguments);
        std::snprintf(line + std::strlen(line), 2, "\n");
        platform::WriteToDebugConsole(line);
        return true;
    }
    bool PrintRaw(const char* format, ...) override
    {
        char text[1024];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        platform::WriteToDebugConsole(text);
        return true;
    }
};
}

AbstractLogger* ImageProcessingLogger()
{
    static ConsoleLogger logger;
    return &logger;
}
