/*
 * Checks the named cancel event from both ends: HostCancelEvent creates and signals it as the host
 * would, and IsCancelRequested looks for it in the same process. A poll that sees the signal also
 * consumes it, so the order of polls and signals within a test matters.
 */
#include "CancelEventFixture.h"
#include "CancelPoll.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
TEST(CancelPoll, NoEventMeansNotCancelled)
{
    // Clears away a leftover event of this name, so that the poll has nothing to open.
    platform::RemoveNamedEvent(CancelEventName().c_str());
    EXPECT_EQ(platform::OpenNamedEvent(CancelEventName().c_str()), nullptr);
    EXPECT_FALSE(IsCancelRequested());
}

TEST(CancelPoll, UnsignalledEventTimesOut)
{
    HostCancelEvent event;
    ASSERT_NE(event.get(), nullptr);
    EXPECT_FALSE(IsCancelRequested());
    platform::NamedEvent* opened = platform::OpenNamedEvent(CancelEventName().c_str());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(platform::WaitForNamedEvent(opened, 1), platform::WaitOutcome::TimedOut);
    platform::CloseNamedEvent(opened);
}

TEST(CancelPoll, SignalIsSeenOnceAndReset)
{
    HostCancelEvent event;
    ASSERT_TRUE(event.Signal());
    // A second signal while signalled does not stack up.
    ASSERT_TRUE(event.Signal());
    EXPECT_TRUE(event.IsSignalled());
    EXPECT_TRUE(IsCancelRequested());
    EXPECT_FALSE(event.IsSignalled());
    EXPECT_FALSE(IsCancelRequested());
}

TEST(CancelEvent, CreatingResetsAStaleSignalledEvent)
{
    platform::NamedEvent* stale = platform::CreateNamedEvent(CancelEventName().c_str());
    ASSERT_NE(stale, nullptr);
    platform::SignalNamedEvent(stale);
    platform::SignalNamedEvent(stale);
    // Closing without removing keeps the name, so the constructor below meets an existing,
    // signalled event.
    platform::CloseNamedEvent(stale);

    HostCancelEvent event;
    EXPECT_FALSE(event.IsSignalled());
}

TEST(CancelEvent, OnlyTheOwnerMayOpenIt)
{
    HostCancelEvent event;
    struct stat status{};
    // On Linux a named POSIX semaphore appears as the file sem.<name> in /dev/shm, where stat can
    // read its permission bits.
    ASSERT_EQ(stat(("/dev/shm/sem." + CancelEventName()).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(CancelEvent, RemovedEventCannotBeOpened)
{
    {
        HostCancelEvent event;
        platform::NamedEvent* opened = platform::OpenNamedEvent(CancelEventName().c_str());
        ASSERT_NE(opened, nullptr);
        platform::CloseNamedEvent(opened);
    }
    EXPECT_EQ(platform::OpenNamedEvent(CancelEventName().c_str()), nullptr);
}
}
