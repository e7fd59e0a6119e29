// The cancel event of this process, through which the host asks a running
// plug-in command to stop. It lives from the first script host until the
// process exits, by any way short of a kill.
#ifndef HOST_SCRIPT_HOST_PROCESS_CANCEL_EVENT_H
#define HOST_SCRIPT_HOST_PROCESS_CANCEL_EVENT_H

namespace host
{
// Creates the event (or resets a stale one) and arranges its removal at exit.
// False when it cannot be created; commands then run without cancellation.
bool CreateProcessCancelEvent();

// Both async-signal-safe. Signalling an absent event does nothing; removing
// twice does no harm.
bool SignalProcessCancelEvent();
void RemoveProcessCancelEvent();

// "IMAGEENG_CANCELED_EVENT_" followed by the process id.
const char* ProcessCancelEventName();
}

#endif
