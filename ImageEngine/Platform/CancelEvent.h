// The named event through which a host asks a running command to stop.
// The host creates and signals it; the library opens, waits for and resets it.
#ifndef PLATFORM_CANCEL_EVENT_H
#define PLATFORM_CANCEL_EVENT_H

namespace platform
{
struct NamedEvent;

enum class WaitOutcome
{
    Signalled,
    TimedOut,
    Failed
};

unsigned long CurrentProcessId();

// Library side. Open returns null when no event of that name can be opened.
NamedEvent* OpenNamedEvent(const char* name);
WaitOutcome WaitForNamedEvent(NamedEvent* event, unsigned int milliseconds);
bool ResetNamedEvent(NamedEvent* event);
void CloseNamedEvent(NamedEvent* event);

// Host side. Create makes the event (only the current user may open it) or
// resets a stale one of the same name; Remove deletes the name. Signal may be
// called from a signal handler. Close releases a created event too.
NamedEvent* CreateNamedEvent(const char* name);
bool SignalNamedEvent(NamedEvent* event);
void RemoveNamedEvent(const char* name);
}

#endif
