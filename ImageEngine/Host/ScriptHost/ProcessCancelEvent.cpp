#include "ProcessCancelEvent.h"

#include "CancelEvent.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace host
{
namespace
{
char g_name[64];
platform::NamedEvent* volatile g_event = nullptr;
volatile std::sig_atomic_t g_exists = 0;

void FormatName()
{
    if (g_name[0] == '\0')
        std::snprintf(g_name, sizeof g_name, "IMAGEENG_CANCELED_EVENT_%lu", platform::CurrentProcessId());
}
}

bool CreateProcessCancelEvent()
{
    if (g_exists)
        return true;
    FormatName();
    // A handle left open by an earlier removal (see below) is closed here,
    // outside any signal handler.
    if (platform::NamedEvent* stale = g_event)
    {
        g_event = nullptr;
        platform::CloseNamedEvent(stale);
    }
    platform::NamedEvent* event = platform::CreateNamedEvent(g_name);
    if (!event)
        return false;
    g_event = event;
    g_exists = 1;
    static const int removal_registration = std::atexit(RemoveProcessCancelEvent);
    static_cast<void>(removal_registration);
    return true;
}

bool SignalProcessCancelEvent()
{
    platform::NamedEvent* event = g_event;
    return event && g_exists && platform::SignalNamedEvent(event);
}

void RemoveProcessCancelEvent()
{
    // The handle stays open: closing it is not safe in a signal handler, and
    // the process is about to end.
    if (g_exists)
    {
        g_exists = 0;
        platform::RemoveNamedEvent(g_name);
    }
}

const char* ProcessCancelEventName()
{
    FormatName();
    return g_name;
}
}
