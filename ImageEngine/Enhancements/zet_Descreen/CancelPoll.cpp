/*
 * Polls an event whose name carries the current process id, so that processes do not take each
 * other's requests.
 */
#include "CancelPoll.h"

#include "CancelEvent.h"

#include <cstdio>

namespace
{
const unsigned int CANCEL_WAIT_MILLISECONDS = 40;
}

bool IsCancelRequested()
{
    char name[260];
    std::snprintf(name, sizeof name, "IMAGEENG_CANCELED_EVENT_%lu", platform::CurrentProcessId());
    platform::NamedEvent* event = platform::OpenNamedEvent(name);
    // Without an event there is nothing to wait for, so the poll returns at once.
    if (event == nullptr)
        return false;
    const bool cancelled =
        platform::WaitForNamedEvent(event, CANCEL_WAIT_MILLISECONDS) == platform::WaitOutcome::Signalled;
    if (cancelled)
        platform::ResetNamedEvent(event);
    platform::CloseNamedEvent(event);
    return cancelled;
}
