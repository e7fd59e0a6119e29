#include "ScriptInterruption.h"

#include "Interrupts.h"
#include "ProcessCancelEvent.h"
#include "TemporaryOutput.h"

#include <cstring>

namespace host
{
const char* const INTERRUPTED_MESSAGE = "interrupted!";

namespace
{
const char STATUS_CHUNK_PREFIX[] = "CallBack('";

// Read by the interrupt handlers, which may run on another thread or inside
// a signal handler; Lua allows lua_sethook from either.
lua_State* volatile g_state = nullptr;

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
}

void WatchScript(lua_State* L)
{
    g_state = L;
}

void StopWatchingScript()
{
    if (lua_State* L = g_state)
        lua_sethook(L, nullptr, 0, 0);
    g_state = nullptr;
}

void StopWatchedScript()
{
    // Count events only: call events would also fire for the error handler.
    if (lua_State* L = g_state)
        lua_sethook(L, StopScript, LUA_MASKCOUNT, 1);
}

void RemoveInterruptTraces()
{
    imagefiles::RemovePendingTemporaryFile();
    RemoveProcessCancelEvent();
}
}
