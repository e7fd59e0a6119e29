// Cancellation at every progress point of a 1000-row image, and the cancel
// event's protection: owner-only, and a stale one reset when the host starts.
#include "CancelEvent.h"
#include "LeakCheck.h"
#include "ProcessCancelEvent.h"
#include "ScriptedHost.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace
{
std::string ProcessEventName()
{
    return "IMAGEENG_CANCELED_EVENT_" + std::to_string(getpid());
}

// The event as the host signals it; created on demand, so that progress
// points before it find no event and do not wait.
int SignalCancel(lua_State*)
{
    platform::NamedEvent* event = platform::CreateNamedEvent(ProcessEventName().c_str());
    if (event != nullptr)
    {
        platform::SignalNamedEvent(event);
        platform::CloseNamedEvent(event);
    }
    return 0;
}

// -1 when no semaphore of that name exists.
int SemaphoreValue(const std::string& name)
{
    sem_t* semaphore = sem_open(("/" + name).c_str(), 0);
    if (semaphore == SEM_FAILED)
        return -1;
    int value = -1;
    sem_getvalue(semaphore, &value);
    sem_close(semaphore);
    return value;
}

// Leaves a semaphore behind as a crashed process would.
void LeaveStaleSemaphore(const std::string& name, mode_t mode, unsigned int value)
{
    sem_unlink(("/" + name).c_str());
    const mode_t saved_umask = umask(0);
    sem_t* semaphore = sem_open(("/" + name).c_str(), O_CREAT | O_EXCL, mode, value);
    umask(saved_umask);
    ASSERT_NE(semaphore, SEM_FAILED);
    sem_close(semaphore);
}

struct stat SemaphoreFile(const std::string& name)
{
    struct stat file{};
    EXPECT_EQ(stat(("/dev/shm/sem." + name).c_str(), &file), 0) << name;
    return file;
}

const std::uint32_t ROWS = 1000;
// ⌊1000 ÷ 50⌋ = 20-row strips: progress points at rows 0, 20, … 960.
const int PROGRESS_POINTS = 49;

TEST(Cancellation, AtEveryProgressPointOfA1000RowImage)
{
    ScriptedHost host{ZET_DESCREEN_PLUGIN_PATH};
    lua_register(host.L(), "SignalCancel", SignalCancel);
    host.SetObject("source", NewPatternImage(16, ROWS, FORMAT_GRAY));
    const std::vector<unsigned char> source_bytes = ImageBytes(*host.RecordOf("source"));
    // The last sent percentage is then 96, so the next run sends its 0 %.
    ASSERT_EQ(host.Run("assert(Descreen(source))"), "");

    // From the last point down: each cancelled run leaves a percentage above
    // 0 behind, so every run sends the texts of all points before its own.
    for (int point = PROGRESS_POINTS - 1; point >= 0; --point)
    {
        SCOPED_TRACE(testing::Message() << "cancelled at progress point " << point);
        if (point == 0)
            SignalCancel(host.L());
        ASSERT_EQ(host.Run("cancel_after = '" + (point > 0 ? "Descreen:%" + std::to_string(2 * (point - 1)) : "") +
                           "'\n"
                           "function CallBack(text)\n"
                           "  status_texts[#status_texts + 1] = text\n"
                           "  if text == cancel_after then SignalCancel() end\n"
                           "end"),
                  "");
        host.TakeTexts();
        EXPECT_EQ(host.Run("result = Descreen(source)"), "");

        Texts expected;
        for (int before = 0; before < point; ++before)
            expected.push_back("Descreen:%" + std::to_string(2 * before));
        expected.push_back("Descreen:FALSE");
        EXPECT_EQ(host.TakeTexts(), expected);
        EXPECT_EQ(host.RecordOf("result"), nullptr);
        EXPECT_EQ(ImageBytes(*host.RecordOf("source")), source_bytes);
        // The poll reset the event, so the next command would not stop at once.
        EXPECT_EQ(SemaphoreValue(ProcessEventName()), 0);
        platform::RemoveNamedEvent(ProcessEventName().c_str());
    }
    EXPECT_EQ(LeakedBlocks(), 0);
}

class CancelEventName : public testing::Test
{
protected:
    void TearDown() override { platform::RemoveNamedEvent(name.c_str()); }

    const std::string name = "IMAGEENG_ROBUSTNESS_" + std::to_string(getpid());
};

TEST_F(CancelEventName, IsCreatedForTheOwnerOnlyWhateverTheUmask)
{
    const mode_t saved_umask = umask(0);
    platform::NamedEvent* event = platform::CreateNamedEvent(name.c_str());
    umask(saved_umask);
    ASSERT_NE(event, nullptr);
    const struct stat file = SemaphoreFile(name);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(file.st_uid, geteuid());
    platform::CloseNamedEvent(event);
}

struct StaleCase
{
    const char* name;
    mode_t mode;
    unsigned int value;
};

// Left by a crashed process of the same id: signalled, and perhaps made
// with a mode that lets others signal it.
const StaleCase STALE_EVENTS[] = {
    {"Signalled", 0600, 1},
    {"SignalledManyTimes", 0600, 7},
    {"OpenToEveryone", 0666, 0},
    {"OpenToEveryoneAndSignalled", 0666, 3},
};

void PrintTo(const StaleCase& c, std::ostream* out)
{
    *out << c.name;
}

class StaleCancelEvent : public CancelEventName, public testing::WithParamInterface<StaleCase>
{
};

TEST_P(StaleCancelEvent, IsResetAndMadeOwnerOnlyWhenCreated)
{
    LeaveStaleSemaphore(name, GetParam().mode, GetParam().value);
    platform::NamedEvent* event = platform::CreateNamedEvent(name.c_str());
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(SemaphoreValue(name), 0);
    EXPECT_EQ(SemaphoreFile(name).st_mode & 0777, 0600u);
    // It still works as the process's event.
    EXPECT_TRUE(platform::SignalNamedEvent(event));
    EXPECT_EQ(SemaphoreValue(name), 1);
    platform::CloseNamedEvent(event);
}

INSTANTIATE_TEST_SUITE_P(Leftovers, StaleCancelEvent, testing::ValuesIn(STALE_EVENTS),
                         [](const testing::TestParamInfo<StaleCase>& info) { return info.param.name; });

// The host's start: a signalled leftover of this process's name must not
// cancel the first command.
TEST(HostStart, ResetsAStaleSignalledEventBeforeTheFirstCommand)
{
    LeaveStaleSemaphore(ProcessEventName(), 0600, 2);
    ASSERT_TRUE(host::CreateProcessCancelEvent());
    EXPECT_EQ(SemaphoreValue(ProcessEventName()), 0);

    ScriptedHost host{ZET_DESCREEN_PLUGIN_PATH};
    host.SetObject("source", NewPatternImage(12, 20, FORMAT_RGB));
    EXPECT_EQ(host.Run("result = Descreen(source)"), "");
    EXPECT_NE(host.RecordOf("result"), nullptr);
    EXPECT_EQ(host.TakeTexts().back(), "Descreen:OK");
    host::RemoveProcessCancelEvent();
    EXPECT_EQ(SemaphoreValue(ProcessEventName()), -1);
}
}
