#include "Interrupts.h"

#include "ProcessCancelEvent.h"
#include "TemporaryOutput.h"

#include <windows.h>

#include <cstring>

namespace host
{
const char* const INTERRUPTED_MESSAGE = "interrupted!";

namespace
{
const char STATUS_CHUNK_PREFIX[] = "CallBack('";

// The console runs its control handlers on a thread of their own; Lua allows
// lua_sethook from there, as it does from a signal handler.
lua_State* volatile g_state = nullptr;
volatile LONG g_interrupts = 0;
bool g_installed = false;

// A plug-in delivers status texts by running chunks named after their text
// in protected mode; an error raised inside one would be swallowed there. The
// hook waits until the script's own code runs again.
bool InsideStatusChunk(lua_State* L)
{
    lua_Debug frame;
    for (int level = 0; lua_getstack(L, level, &frame); ++level)
    {
        if (lua_getinfo(L, "S", &frame) &&
            std::strncmp(frame.source, STATUS_CHUNK_PREFIX, sizeof STATUS_CHUNK_PREFIX - 1) == 0)
            return true;
    }
    return false;
}

// Stays set, so that a script that catches the error stops at its next
// instruction all the same.
void StopScript(lua_State* L, lua_Debug*)
{
    if (InsideStatusChunk(L))
        return;
    lua_pushstring(L, INTERRUPTED_MESSAGE);
    lua_error(L);
}

void RemoveTraces()
{
    imagefiles::RemovePendingTemporaryFile();
    RemoveProcessCancelEvent();
}

// Ctrl-C and Ctrl-Break interrupt; closing the console, logging off and
// shutting down end the process after the traces are gone.
BOOL WINAPI OnConsoleControl(DWORD control)
{
    if (control != CTRL_C_EVENT && control != CTRL_BREAK_EVENT)
    {
        RemoveTraces();
        return FALSE;
    }
    if (::InterlockedExchange(&g_interrupts, 1) != 0)
    {
        RemoveTraces();
        ::ExitProcess(INTERRUPTED_EXIT_STATUS);
    }
    SignalProcessCancelEvent();
    // Count events only: call events would also fire for the error handler.
    if (lua_State* L = g_state)
        lua_sethook(L, StopScript, LUA_MASKCOUNT, 1);
    return TRUE;
}
}

void InstallInterruptHandlers(lua_State* L)
{
    g_state = L;
    g_interrupts = 0;
    g_installed = ::SetConsoleCtrlHandler(OnConsoleControl, TRUE) != FALSE;
}

void RemoveInterruptHandlers()
{
    if (g_installed)
        ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    g_installed = false;
    if (lua_State* L = g_state)
        lua_sethook(L, nullptr, 0, 0);
    g_state = nullptr;
}

bool InterruptRequested()
{
    return g_interrupts != 0;
}
}
