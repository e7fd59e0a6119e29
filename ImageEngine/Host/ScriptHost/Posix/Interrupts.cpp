#include "Interrupts.h"

#include "ProcessCancelEvent.h"
#include "TemporaryOutput.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace host
{
const char* const INTERRUPTED_MESSAGE = "interrupted!";

namespace
{
const char STATUS_CHUNK_PREFIX[] = "CallBack('";

lua_State* volatile g_state = nullptr;
volatile std::sig_atomic_t g_interrupts = 0;
struct sigaction g_previous_interrupt;
struct sigaction g_previous_terminate;
struct sigaction g_previous_hangup;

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

void OnInterrupt(int)
{
    if (g_interrupts > 0)
    {
        RemoveTraces();
        _exit(INTERRUPTED_EXIT_STATUS);
    }
    g_interrupts = 1;
    SignalProcessCancelEvent();
    // Count events only: call events would also fire for the error handler.
    if (lua_State* L = g_state)
        lua_sethook(L, StopScript, LUA_MASKCOUNT, 1);
}

void OnTermination(int signal_number)
{
    RemoveTraces();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void Install(int signal_number, void (*handler)(int), struct sigaction* previous)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, previous);
}
}

void InstallInterruptHandlers(lua_State* L)
{
    g_state = L;
    g_interrupts = 0;
    Install(SIGINT, OnInterrupt, &g_previous_interrupt);
    Install(SIGTERM, OnTermination, &g_previous_terminate);
    Install(SIGHUP, OnTermination, &g_previous_hangup);
}

void RemoveInterruptHandlers()
{
    sigaction(SIGINT, &g_previous_interrupt, nullptr);
    sigaction(SIGTERM, &g_previous_terminate, nullptr);
    sigaction(SIGHUP, &g_previous_hangup, nullptr);
    if (lua_State* L = g_state)
        lua_sethook(L, nullptr, 0, 0);
    g_state = nullptr;
}

bool InterruptRequested()
{
    return g_interrupts > 0;
}
}
