// The host's cancel event of this process, created for one test and removed
// after it, so that no other test pays the 40 ms poll.
#ifndef TESTS_PLUGIN_CANCEL_EVENT_FIXTURE_H
#define TESTS_PLUGIN_CANCEL_EVENT_FIXTURE_H

#include "CancelEvent.h"

#include <string>

inline std::string CancelEventName()
{
    return "IMAGEENG_CANCELED_EVENT_" + std::to_string(platform::CurrentProcessId());
}

class HostCancelEvent
{
public:
    HostCancelEvent() : event_(platform::CreateNamedEvent(CancelEventName().c_str())) {}
    ~HostCancelEvent()
    {
        if (event_ != nullptr)
            platform::CloseNamedEvent(event_);
        platform::RemoveNamedEvent(CancelEventName().c_str());
    }
    HostCancelEvent(const HostCancelEvent&) = delete;
    HostCancelEvent& operator=(const HostCancelEvent&) = delete;

    platform::NamedEvent* get() const { return event_; }
    bool Signal() const { return platform::SignalNamedEvent(event_); }

    // Whether the event is signalled now, without changing it.
    bool IsSignalled() const
    {
        platform::NamedEvent* probe = platform::OpenNamedEvent(CancelEventName().c_str());
        if (probe == nullptr)
            return false;
        const bool signalled = platform::WaitForNamedEvent(probe, 0) == platform::WaitOutcome::Signalled;
        if (signalled)
            platform::SignalNamedEvent(probe);
        platform::CloseNamedEvent(probe);
        return signalled;
    }

private:
    platform::NamedEvent* event_;
};

#endif
