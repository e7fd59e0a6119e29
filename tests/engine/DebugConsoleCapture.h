// Redirects the debug console into a private file for the whole test run, so
// that the engine's messages can be read back as lines.
#ifndef TESTS_ENGINE_DEBUG_CONSOLE_CAPTURE_H
#define TESTS_ENGINE_DEBUG_CONSOLE_CAPTURE_H

#include <string>

// How many lines of the debug console so far are exactly this text.
int CountConsoleLines(const std::string& text);

#endif
