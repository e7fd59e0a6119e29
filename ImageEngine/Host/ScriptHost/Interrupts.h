// Ctrl-C while a script runs. The first interrupt signals the cancel event,
// so that a running plug-in command stops at its next progress point, and
// stops the script at its next instruction, as the standalone interpreter
// does; a second interrupt ends the process at once. Termination signals end
// it after removing the cancel event and any half-written output. On POSIX a
// file-size limit makes the write that reaches it fail, as a full disk does.
#ifndef HOST_SCRIPT_HOST_INTERRUPTS_H
#define HOST_SCRIPT_HOST_INTERRUPTS_H

#include <lua.hpp>

namespace host
{
// The text of the error that stops an interrupted script.
extern const char* const INTERRUPTED_MESSAGE;
// The exit status of an interrupted run, as a shell reports SIGINT.
const int INTERRUPTED_EXIT_STATUS = 130;

// L is the state whose script an interrupt stops; null when no script runs,
// as in the descreen tool's own file loop, which polls InterruptRequested.
void InstallInterruptHandlers(lua_State* L);
// Restores the previous handlers and forgets the state.
void RemoveInterruptHandlers();

// True from the first interrupt on; polled by long host functions.
bool InterruptRequested();
}

#endif
