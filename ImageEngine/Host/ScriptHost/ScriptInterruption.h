// The platform-independent half of the interrupt handling: stopping the
// running script and removing what an abrupt exit would leave behind. The
// platform's handlers call these; all of them may run inside a handler.
#ifndef HOST_SCRIPT_HOST_SCRIPT_INTERRUPTION_H
#define HOST_SCRIPT_HOST_SCRIPT_INTERRUPTION_H

#include <lua.hpp>

namespace host
{
// L may be null: then no script is there to stop.
void WatchScript(lua_State* L);
// Removes the stopping hook from the watched script and forgets it.
void StopWatchingScript();
// Makes the watched script, if any, stop at its next instruction.
void StopWatchedScript();
// Removes the pending temporary output and the cancel event.
void RemoveInterruptTraces();
}

#endif
