// The debug console: where loggers and the module log's announcement write.
#ifndef PLATFORM_DEBUG_CONSOLE_H
#define PLATFORM_DEBUG_CONSOLE_H

namespace platform
{
// Writes the text as given, adding nothing.
void WriteToDebugConsole(const char* text);
}

#endif
