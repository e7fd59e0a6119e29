// The host's request to stop a running command.
#ifndef ZET_DESCREEN_CANCEL_POLL_H
#define ZET_DESCREEN_CANCEL_POLL_H

// True when the host has signalled its cancel event; the event is reset then,
// so that the next command does not stop at once. Waits at most 40 ms.
bool IsCancelRequested();

#endif
