#include "Interrupts.h"

#include "ProcessCancelEvent.h"
#include "ScriptInterruption.h"

#include <windows.h>

namespace host
{
namespace
{
// The console runs its control handlers on a thread of their own.
volatile LONG g_interrupts = 0;
bool g_installed = false;

// Ctrl-C and Ctrl-Break interrupt; closing the console, logging off and
// shutting down end the process after the traces are gone.
BOOL WINAPI OnConsoleControl(DWORD control)
{
    if (control != CTRL_C_EVENT && control != CTRL_BREAK_EVENT)
    {
        RemoveInterruptTraces();
        return FALSE;
    }
    if (::InterlockedExchange(&g_interrupts, 1) != 0)
    {
        RemoveInterruptTraces();
        ::ExitProcess(INTERRUPTED_EXIT_STATUS);
    }
    SignalProcessCancelEvent();
    StopWatchedScript();
    return TRUE;
}
}

void InstallInterruptHandlers(lua_State* L)
{
    WatchScript(L);
    g_interrupts = 0;
    g_installed = ::SetConsoleCtrlHandler(OnConsoleControl, TRUE) != FALSE;
}

void RemoveInterruptHandlers()
{
    if (g_installed)
        ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    g_installed = false;
    StopWatchingScript();
}

bool InterruptRequested()
{
    return g_interrupts != 0;
}
}
