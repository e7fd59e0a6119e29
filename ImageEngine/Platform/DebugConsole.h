// The debug console: where loggers and the module log's announcement write.
// OSTREVIK_DEBUG_CONSOLE redirects it: a path is appended to, an empty value
// discards. Without it the console is the system's own: standard error on
// POSIX, the debugger's output on Windows.
#ifndef PLATFORM_DEBUG_CONSOLE_H
#define PLATFORM_DEBUG_CONSOLE_H

namespace platform
{
// Writes the text as given, adding nothing.
void WriteToDebugConsole(const char* text);

// Where the console goes in programs for users rather than developers;
// called at start, before any other thread. Both set OSTREVIK_DEBUG_CONSOLE
// for the whole process, so that every module that writes to the console
// (a loaded plug-in's own copy of this layer too) follows.
// Nowhere, unless the environment already names a place.
void KeepDebugConsoleQuiet();
// Appended to the file at path, whatever the environment said.
void SendDebugConsoleTo(const char* path);
}

#endif
