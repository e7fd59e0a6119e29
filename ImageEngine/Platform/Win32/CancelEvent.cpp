#include "CancelEvent.h"

#include <windows.h>

namespace platform
{
// The event's handle is all there is to it: a NamedEvent* is the handle.
namespace
{
HANDLE HandleOf(NamedEvent* event)
{
    return reinterpret_cast<HANDLE>(event);
}

NamedEvent* EventOf(HANDLE handle)
{
    return reinterpret_cast<NamedEvent*>(handle);
}
}

unsigned long CurrentProcessId()
{
    return ::GetCurrentProcessId();
}

NamedEvent* OpenNamedEvent(const char* name)
{
    if (name == nullptr)
        return nullptr;
    return EventOf(::OpenEventA(EVENT_ALL_ACCESS, FALSE, name));
}

WaitOutcome WaitForNamedEvent(NamedEvent* event, unsigned int milliseconds)
{
    switch (::WaitForSingleObject(HandleOf(event), milliseconds))
    {
    case WAIT_OBJECT_0:
        return WaitOutcome::Signalled;
    case WAIT_TIMEOUT:
        return WaitOutcome::TimedOut;
    default:
        return WaitOutcome::Failed;
    }
}

bool ResetNamedEvent(NamedEvent* event)
{
    return ::ResetEvent(HandleOf(event)) != FALSE;
}

void CloseNamedEvent(NamedEvent* event)
{
    if (event != nullptr)
        ::CloseHandle(HandleOf(event));
}

// Manual reset, so that the signal stays until the library resets it. The
// default security of a new object lets only its owner (and the system) open
// it.
NamedEvent* CreateNamedEvent(const char* name)
{
    if (name == nullptr)
        return nullptr;
    HANDLE handle = ::CreateEventA(nullptr, TRUE, FALSE, name);
    if (handle == nullptr)
        return nullptr;
    // An event left signalled by an earlier holder of the name starts clear.
    ::ResetEvent(handle);
    return EventOf(handle);
}

bool SignalNamedEvent(NamedEvent* event)
{
    return ::SetEvent(HandleOf(event)) != FALSE;
}

// A kernel object's name goes with its last handle; there is nothing to
// delete.
void RemoveNamedEvent(const char*)
{
}
}
