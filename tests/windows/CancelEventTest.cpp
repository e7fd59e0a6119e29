// The host's cancel event as the library polls it, signalled by another
// process of the same user.
#include "CancelEvent.h"
#include "CancelPoll.h"
#include "HelperProcess.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
const char* const SIGNALLER = "cancel_event_signaller.exe";

// The name ends in this process's id, so a helper could not build it from its own and gets it as
// an argument.
std::string CancelEventName()
{
    return "IMAGEENG_CANCELED_EVENT_" + std::to_string(platform::CurrentProcessId());
}

// The host's side: the event exists while the fixture lives.
class HostCancelEvent : public ::testing::Test
{
protected:
    void SetUp() override
    {
        event = platform::CreateNamedEvent(CancelEventName().c_str());
        ASSERT_NE(event, nullptr);
    }
    void TearDown() override { platform::CloseNamedEvent(event); }

    platform::NamedEvent* event = nullptr;
};

// The helper's exit code is checked first, so that a false poll can't come from a signal that was
// never sent.
TEST_F(HostCancelEvent, SignalFromAnotherProcessCancelsOnceAndIsReset)
{
    const HelperRun run = RunHelper(SIGNALLER, {CancelEventName()});
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.exit_code, 0u);

    // This first poll uses up the signal, which is why the second one must see none.
    EXPECT_TRUE(IsCancelRequested());
    EXPECT_FALSE(IsCancelRequested()) << "the poll resets the event";
}

TEST_F(HostCancelEvent, UnsignalledEventDoesNotCancel)
{
    EXPECT_FALSE(IsCancelRequested());
}

TEST_F(HostCancelEvent, CreatingAgainClearsAStaleSignal)
{
    const HelperRun run = RunHelper(SIGNALLER, {CancelEventName()});
    ASSERT_EQ(run.exit_code, 0u);

    // The fixture still holds its own handle, so this opens the same name a second time and is
    // closed separately.
    platform::NamedEvent* again = platform::CreateNamedEvent(CancelEventName().c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(IsCancelRequested());
    platform::CloseNamedEvent(again);
}

// Does not use the fixture, whose open handle would keep the event alive.
TEST(CancelEvent, ClosedEventIsGoneForOtherProcesses)
{
    platform::NamedEvent* event = platform::CreateNamedEvent(CancelEventName().c_str());
    ASSERT_NE(event, nullptr);
    platform::CloseNamedEvent(event);
    platform::RemoveNamedEvent(CancelEventName().c_str());

    const HelperRun run = RunHelper(SIGNALLER, {CancelEventName()});
    ASSERT_TRUE(run.started);
    // 2 is the helper's code for an event it could not open.
    EXPECT_EQ(run.exit_code, 2u);
    EXPECT_FALSE(IsCancelRequested());
}
}
