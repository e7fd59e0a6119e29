/*
 * Checks the platform layer below the loggers against the POSIX system itself: log file handles,
 * time and error texts, thread ids and shell folder paths. Some tests change state that belongs to
 * the whole process, such as the umask, standard input or environment variables. They put it back
 * before the first check that could leave the test early, or leave that to a scoped object.
 */
#include "LineShapes.h"
#include "LogFile.h"
#include "ShellFolders.h"
#include "SystemText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace diagnostics_test;

TEST(LogFile, CreatesTheFileAndAppendsAtItsEnd)
{
    ScratchFolder folder;
    const std::string path = folder / "Log.txt";
    // The permissions of a new file depend on the process's umask, so it is fixed at 022 to make
    // 0644 predictable, and restored before an ASSERT can return.
    const mode_t old_mask = ::umask(022);
    const platform::FileHandle file = platform::OpenLogFile(path.c_str());
    ::umask(old_mask);
    ASSERT_NE(file, platform::INVALID_FILE_HANDLE);
    ASSERT_NE(file, 0);
    struct stat status{};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);

    unsigned long written = 0;
    EXPECT_EQ(platform::SeekToFileEnd(file), 0);
    EXPECT_TRUE(platform::WriteToFile(file, "abc", 3, &written));
    EXPECT_EQ(written, 3u);
    // Rewrites the file in place while the handle stays open. The handle's own position is still
    // 3, but the new content is 27 characters long, so the seek must ask for the current end.
    WriteWholeFile(path, "replaced by another writer\n");
    EXPECT_EQ(platform::SeekToFileEnd(file), 27);
    EXPECT_TRUE(platform::WriteToFile(file, "end\n", 4, &written));
    platform::CloseFile(file);
    EXPECT_EQ(ReadWholeFile(path), "replaced by another writer\nend\n");
}

TEST(LogFile, AMissingFolderGivesNoHandleAndTheReason)
{
    ScratchFolder folder;
    // Clearing errno first makes sure that ENOENT comes from this open and not from an earlier
    // call.
    errno = 0;
    EXPECT_EQ(platform::OpenLogFile((folder / "Ostrevik/Log.txt").c_str()), platform::INVALID_FILE_HANDLE);
    EXPECT_EQ(platform::LastErrorCode(), static_cast<unsigned int>(ENOENT));
    EXPECT_FALSE(std::filesystem::exists(folder / "Ostrevik"));
}

TEST(LogFile, NeverHandsOutDescriptorZero)
{
    ScratchFolder folder;
    // With standard input closed, 0 is the lowest free descriptor, and that is the one POSIX open
    // returns. The duplicate lets the test restore standard input before its checks.
    const int saved_input = ::dup(STDIN_FILENO);
    ASSERT_GE(saved_input, 0);
    ::close(STDIN_FILENO);
    const platform::FileHandle file = platform::OpenLogFile((folder / "Log.txt").c_str());
    ::dup2(saved_input, STDIN_FILENO);
    ::close(saved_input);
    ASSERT_NE(file, platform::INVALID_FILE_HANDLE);
    EXPECT_NE(file, 0);
    unsigned long written = 0;
    // The handle has to be usable, not merely different from 0.
    EXPECT_TRUE(platform::WriteToFile(file, "x", 1, &written));
    platform::CloseFile(file);
    EXPECT_EQ(ReadWholeFile(folder / "Log.txt"), "x");
}

TEST(SystemText, GivesTheTimeOnTheTwentyFourHourClockAndTheKernelThreadId)
{
    char text[256];
    ASSERT_TRUE(platform::FormatLocalTime(text, sizeof text));
    EXPECT_TRUE(IsClockText(text)) << text;
    // "hh:mm:ss" needs nine bytes with its terminator; in four the call fails and leaves an empty
    // string, not a piece of the time.
    char too_small[4];
    EXPECT_FALSE(platform::FormatLocalTime(too_small, sizeof too_small));
    EXPECT_STREQ(too_small, "");
    EXPECT_EQ(platform::CurrentThreadId(), static_cast<unsigned long>(::gettid()));
}

TEST(SystemText, GivesErrorMessagesCutToTheCapacity)
{
    char text[8];
    EXPECT_TRUE(platform::FormatSystemErrorText(ENOENT, text, sizeof text));
    // Eight bytes hold seven characters and the terminator. A cut message still counts as success,
    // while a code without a message fails and empties the text.
    EXPECT_EQ(std::string(text), std::string(std::strerror(ENOENT)).substr(0, 7));
    EXPECT_FALSE(platform::FormatSystemErrorText(0x7FFFFFF0u, text, sizeof text));
    EXPECT_STREQ(text, "");
}

TEST(ShellFolders, TheTemporaryFolderTellsTheCapacityItNeeds)
{
    ScopedVariable tmpdir("TMPDIR", "/var/scratch");
    char buffer[32];
    // "/var/scratch/" has 13 characters, with the slash that the call adds. If the buffer is too
    // small, the result is the capacity needed, 14 with the terminator; if it fits, the result is
    // the length without it, 13.
    EXPECT_EQ(platform::GetTemporaryFolderPath(13, buffer), 14u);
    EXPECT_EQ(platform::GetTemporaryFolderPath(14, buffer), 13u);
    EXPECT_STREQ(buffer, "/var/scratch/");
}

TEST(ShellFolders, ThePathOfAnItemIdListIsCutToTheCapacity)
{
    ScopedVariable data_home("XDG_DATA_HOME", "/data/user");
    platform::ItemIdList* list = nullptr;
    ASSERT_EQ(platform::GetSpecialFolderLocation(platform::LOCAL_APPDATA_FOLDER, &list), 0);
    char buffer[6];
    EXPECT_TRUE(platform::GetPathFromItemIdList(list, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "/data");
    platform::ShellAllocator* allocator = nullptr;
    ASSERT_EQ(platform::GetShellAllocator(&allocator), 0);
    platform::FreeWithShellAllocator(allocator, list);
    platform::ReleaseShellAllocator(allocator);
    // The pointer still holds the address of the list just freed, so the null check shows that a
    // failed call resets it.
    EXPECT_EQ(platform::GetSpecialFolderLocation(0x05, &list), EINVAL);
    EXPECT_EQ(list, nullptr);
}
}
