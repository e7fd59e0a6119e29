/*
 * Gives C callers a plain way into the platform's console switch.
 */
#include "QuietDebugConsole.h"

#include "DebugConsole.h"

extern "C" void zet_descreen_keep_debug_console_quiet(void)
{
    platform::KeepDebugConsoleQuiet();
}
