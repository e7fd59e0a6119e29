/*
 * Passes text to the debug console unless disabled or null.
 */
#include "PrintingPolicyDebugConsole.h"

#include "DebugConsole.h"

bool PrintingPolicyDebugConsole::Print(const char* text)
{
    if (!enabled || text == nullptr)
        return false;
    platform::WriteToDebugConsole(text);
    return true;
}
