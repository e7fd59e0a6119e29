// The Win32 forms of the platform layer, against the real system services.
#include "CancelEvent.h"
#include "DebugConsole.h"
#include "GlobalHeap.h"
#include "LogFile.h"
#include "ProfileFile.h"
#include "ShellFolders.h"
#include "SystemText.h"
#include "WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using windows_test::DebugConsoleRecording;
using windows_test::ReadWholeFile;
using windows_test::ScopedDataRoot;
using windows_test::ScopedEnvironmentVariable;
using windows_test::ScratchFolder;
using windows_test::WriteWholeFile;

// Runs allocation and release for sizes 0, 1, 800 and 1048576 bytes; a size of zero must still
// give a block that can be released.
TEST(GlobalHeap, BlocksAreFixedZeroFilledAndGoBackToTheGlobalHeap)
{
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{800}, std::size_t{1} << 20})
    {
        SCOPED_TRACE(size);
        unsigned char* block = static_cast<unsigned char*>(platform::AllocateGlobalBlock(size));
        ASSERT_NE(block, nullptr);
        // A fixed block is its own handle.
        EXPECT_EQ(::GlobalHandle(block), static_cast<HGLOBAL>(block));
        // The heap may round a request up, so the block's size is only bounded from below.
        EXPECT_GE(::GlobalSize(block), size);
        // Compares the whole block with as many zero bytes; for size 0 both vectors are empty and
        // the check passes without reading the block.
        EXPECT_EQ(std::vector<unsigned char>(block, block + size), std::vector<unsigned char>(size, 0));
        // Another module releases it with the system's own call.
        EXPECT_EQ(::GlobalFree(block), nullptr);
    }
}

TEST(GlobalHeap, ReleasesABlockThatAnotherModuleAllocated)
{
    // The recording must start before the releases, because text passed to the debug console
    // earlier would not be caught.
    DebugConsoleRecording recording;
    HGLOBAL block = ::GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 800);
    ASSERT_NE(block, nullptr);
    platform::ReleaseGlobalBlock(block);
    // Releasing null is part of the contract and must be as silent as a real release.
    platform::ReleaseGlobalBlock(nullptr);
    EXPECT_EQ(recording.Text(), "") << "the heap reported a bad release";
}

TEST(DebugConsole, PassesTheTextAsGiven)
{
    // The three calls must join to exactly one line: the null adds nothing, and no call adds a
    // line break or prefix of its own.
    DebugConsoleRecording recording;
    platform::WriteToDebugConsole("Module ");
    platform::WriteToDebugConsole(nullptr);
    platform::WriteToDebugConsole("ImageProcessing: line\n");
    EXPECT_EQ(recording.Text(), "Module ImageProcessing: line\n");
}

TEST(SystemText, LocalTimeOnTheTwentyFourHourClock)
{
    // The clock is read on both sides of the call because the hour can change in between: with
    // 13:59:59 before and 14:00:00 after, both 13 and 14 are right.
    SYSTEMTIME before{};
    ::GetLocalTime(&before);
    char text[256];
    ASSERT_TRUE(platform::FormatLocalTime(text, sizeof text));
    SYSTEMTIME after{};
    ::GetLocalTime(&after);

    // The locale's time marker may follow; the hour is on the 24-hour clock
    // all the same.
    std::cmatch parts;
    // The hour may have one digit, so "9:05:07" matches and its first group gives 9; minutes and
    // seconds need two digits each.
    ASSERT_TRUE(std::regex_match(text, parts, std::regex("([0-9]{1,2}):([0-9]{2}):([0-9]{2})( .+)?"))) << text;
    const int hour = std::stoi(parts[1].str());
    EXPECT_TRUE(hour == before.wHour || hour == after.wHour) << text;
}

TEST(SystemText, LocalTimeThatDoesNotFitIsAnEmptyText)
{
    // Three bytes cannot hold even the shortest time, seven characters and a terminator. The
    // buffer starts as "xx" so that an empty text proves the function wrote to it on failure.
    char text[3] = "xx";
    EXPECT_FALSE(platform::FormatLocalTime(text, sizeof text));
    EXPECT_STREQ(text, "");
}

TEST(SystemText, ThreadIdIsTheCallingThreads)
{
    EXPECT_EQ(platform::CurrentThreadId(), ::GetCurrentThreadId());
    unsigned long other = 0;
    // The join comes before other is read, so the thread's write is complete. The calling thread
    // is still running, so the system cannot have given both the same id.
    std::thread([&other] { other = platform::CurrentThreadId(); }).join();
    EXPECT_NE(other, platform::CurrentThreadId());
    EXPECT_NE(other, 0u);
}

TEST(SystemText, LastErrorIsTheThreadsLastSystemError)
{
    ::SetLastError(ERROR_ACCESS_DENIED);
    // The last error belongs to the thread and later system calls may replace it, so it is read
    // directly after the call that set it.
    EXPECT_EQ(platform::LastErrorCode(), static_cast<unsigned int>(ERROR_ACCESS_DENIED));
    ::CreateFileA("Z:\\no such folder\\file", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // The missing folder, not just a missing file, is what yields this code; it must replace the
    // access-denied code set above.
    EXPECT_EQ(platform::LastErrorCode(), static_cast<unsigned int>(ERROR_PATH_NOT_FOUND));
}

TEST(SystemText, ErrorTextsAreTheSystemsOwnWithTheirLineBreak)
{
    struct ErrorCase
    {
        const char* name;
        unsigned int code;
    };
    // The COM result E_INVALIDARG is 0x80070057, system error 87 wrapped in a result code, and
    // must find its text in that form too.
    const ErrorCase cases[] = {
        {"system error", ERROR_FILE_NOT_FOUND},
        {"path not found", ERROR_PATH_NOT_FOUND},
        {"COM result of a system error", static_cast<unsigned int>(E_INVALIDARG)},
    };
    for (const ErrorCase& error : cases)
    {
        SCOPED_TRACE(error.name);
        char text[1024];
        ASSERT_TRUE(platform::FormatSystemErrorText(error.code, text, sizeof text));
        const std::string message = text;
        // The wording depends on the system's language, so only the shape is checked: more than
        // the two characters of a bare carriage return and line feed, ending in the line feed.
        ASSERT_GT(message.size(), 2u);
        EXPECT_EQ(message.back(), '\n');
    }
}

TEST(SystemText, CodeWithoutMessageGivesNoText)
{
    // The old content makes a buffer that was cleared distinguishable from one that was left
    // alone.
    char text[1024] = "stale";
    EXPECT_FALSE(platform::FormatSystemErrorText(0x2000ABCDu, text, sizeof text));
    EXPECT_STREQ(text, "");
}

TEST(SystemText, LongMessageIsCutToTheCapacity)
{
    char whole[1024];
    ASSERT_TRUE(platform::FormatSystemErrorText(ERROR_FILE_NOT_FOUND, whole, sizeof whole));
    // The capacity counts the terminating NUL: 6 bytes keep five characters of the message.
    // Cutting still counts as success, whereas a time text that does not fit is a failure.
    char cut[6];
    ASSERT_TRUE(platform::FormatSystemErrorText(ERROR_FILE_NOT_FOUND, cut, sizeof cut));
    EXPECT_EQ(std::string(cut), std::string(whole).substr(0, 5));
}

// One row of the profile table: the file to write, the section and key to ask for (either may be
// null), and the integer that must come back.
struct ProfileCase
{
    const char* name;
    const char* content;  // null: no file
    const char* section;
    const char* key;
    unsigned int expected;
};

// The test framework builds a new fixture for each row, so each row also gets a new scratch
// folder.
class ProfileFile : public ::testing::TestWithParam<ProfileCase>
{
protected:
    ScratchFolder folder;
};

TEST_P(ProfileFile, ReadsIntegersAsTheSystemDoes)
{
    const ProfileCase& profile = GetParam();
    // A file of its own per case: the system caches what it has read.
    const std::string path = folder / "Debug.ini";
    // Without content the folder exists but the file does not, which is the absent-file case.
    if (profile.content != nullptr)
        WriteWholeFile(path, profile.content);
    // 6844 is the default handed in, so a row expecting it shows that nothing was found; the
    // exception is the row whose file itself says 6844.
    EXPECT_EQ(platform::ReadProfileInteger(profile.section, profile.key, 6844, path.c_str()), profile.expected);
}

// A key that is present never falls back to the default here: "12abc" gives 12 and "on" gives 0.
// Only an absent or null section or key, or an absent file, gives 6844.
const ProfileCase PROFILE_CASES[] = {
    {"plain", "[Modules]\r\nImageProcessing=3\r\n", "Modules", "ImageProcessing", 3},
    {"names without regard to case", "[modules]\r\nIMAGEPROCESSING=5\r\n", "Modules", "ImageProcessing", 5},
    {"line feeds alone", "[Format]\nShowTime=1\n", "Format", "ShowTime", 1},
    {"blanks around the value", "[Format]\r\nShowTime =   42  \r\n", "Format", "ShowTime", 42},
    {"leading digits only", "[Format]\r\nShowTime=12abc\r\n", "Format", "ShowTime", 12},
    {"no leading digit", "[Format]\r\nShowTime=on\r\n", "Format", "ShowTime", 0},
    {"the default itself", "[Format]\r\nShowTime=6844\r\n", "Format", "ShowTime", 6844},
    {"first occurrence", "[Format]\r\nShowTime=1\r\nShowTime=2\r\n", "Format", "ShowTime", 1},
    {"absent key", "[Format]\r\nShowModule=1\r\n", "Format", "ShowTime", 6844},
    {"absent section", "[Modules]\r\nShowTime=1\r\n", "Format", "ShowTime", 6844},
    {"key of another section", "[Modules]\r\nImageProcessing=1\r\n[Format]\r\nShowTime=1\r\n", "Modules", "ShowTime",
     6844},
    {"absent file", nullptr, "Format", "ShowTime", 6844},
    {"null section", "[Format]\r\nShowTime=1\r\n", nullptr, "ShowTime", 6844},
    {"null key", "[Format]\r\nShowTime=1\r\n", "Format", nullptr, 6844},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProfileFile, ::testing::ValuesIn(PROFILE_CASES),
                         [](const ::testing::TestParamInfo<ProfileCase>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "absent key" becomes "absent_key". Two rows must not end up with
                             // the same name, or registration fails.
                             std::string name = info.param.name;
                             for (char& c : name)
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// Gives each test a path in a folder of its own; the file does not exist until a test opens or
// writes it.
class LogFile : public ::testing::Test
{
protected:
    // Must stay declared before path, whose initializer uses it: members are initialized in order
    // of declaration.
    ScratchFolder folder;
    const std::string path = folder / "Log.txt";
};

TEST_F(LogFile, OpeningCreatesTheFile)
{
    const platform::FileHandle file = platform::OpenLogFile(path.c_str());
    ASSERT_NE(file, platform::INVALID_FILE_HANDLE);
    EXPECT_NE(file, 0);
    // Read while the log is still open, so the open must allow other readers. An empty string
    // means the file exists; a missing one would give no value.
    EXPECT_EQ(ReadWholeFile(path), std::optional<std::string>(""));
    platform::CloseFile(file);
}

TEST_F(LogFile, MissingFolderGivesNoFileAndTheReason)
{
    const std::string in_missing_folder = folder / "Ostrevik\\Log.txt";
    // A null path must fail the same way as a path in a folder that does not exist, down to the
    // error code.
    for (const char* missing : {in_missing_folder.c_str(), static_cast<const char*>(nullptr)})
    {
        SCOPED_TRACE(missing == nullptr ? "null path" : missing);
        EXPECT_EQ(platform::OpenLogFile(missing), platform::INVALID_FILE_HANDLE);
        EXPECT_EQ(platform::LastErrorCode(), static_cast<unsigned int>(ERROR_PATH_NOT_FOUND));
    }
}

TEST_F(LogFile, WritesGoAfterWhatWasThere)
{
    WriteWholeFile(path, "earlier\n");
    const platform::FileHandle file = platform::OpenLogFile(path.c_str());
    ASSERT_NE(file, platform::INVALID_FILE_HANDLE);
    // "earlier\n" is 8 bytes, so the end is at offset 8 and the 6 bytes of "later\n" go after it.
    EXPECT_EQ(platform::SeekToFileEnd(file), 8);
    unsigned long written = 0;
    ASSERT_TRUE(platform::WriteToFile(file, "later\n", 6, &written));
    EXPECT_EQ(written, 6u);
    // Readers may look while the log is open.
    EXPECT_EQ(ReadWholeFile(path), std::optional<std::string>("earlier\nlater\n"));
    platform::CloseFile(file);
}

// Both handles are open at once, so opening must share the file for writing as well.
TEST_F(LogFile, TwoWritersOfOneFileAppendAfterEachOther)
{
    const platform::FileHandle first = platform::OpenLogFile(path.c_str());
    const platform::FileHandle second = platform::OpenLogFile(path.c_str());
    ASSERT_NE(first, platform::INVALID_FILE_HANDLE);
    ASSERT_NE(second, platform::INVALID_FILE_HANDLE);
    const std::pair<platform::FileHandle, const char*> writes[] = {{first, "one\n"}, {second, "two\n"}, {first, "three\n"}};
    for (const auto& [file, line] : writes)
    {
        // Each handle has its own position. After "one\n" the first stands at 4; the second then
        // writes "two\n" up to 8. Without this seek, "three\n" would start at 4 and overwrite it.
        ASSERT_NE(platform::SeekToFileEnd(file), platform::SEEK_FAILED);
        unsigned long written = 0;
        ASSERT_TRUE(platform::WriteToFile(file, line, static_cast<unsigned long>(std::strlen(line)), &written));
    }
    platform::CloseFile(first);
    platform::CloseFile(second);
    EXPECT_EQ(ReadWholeFile(path), std::optional<std::string>("one\ntwo\nthree\n"));
}

TEST_F(LogFile, FileOpenedOnlyForReadingRefusesWrites)
{
    WriteWholeFile(path, "kept\n");
    HANDLE reader = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // Starts at 7 so that the zero expected below proves that a failed write resets the count.
    unsigned long written = 7;
    EXPECT_FALSE(platform::WriteToFile(reinterpret_cast<platform::FileHandle>(reader), "x", 1, &written));
    EXPECT_EQ(written, 0u);
    ::CloseHandle(reader);
}

// Asks the shell directly for the folder's current path, as a reference for the platform
// functions; gives an empty string on failure.
std::string LocalApplicationDataFolder()
{
    char path[MAX_PATH] = "";
    if (::SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK)
        return {};
    return path;
}

// Goes the whole way through the platform functions: folder id to item list, list to path, then
// the list back to the shell's allocator. The call's result is stored in any case; the path is
// empty if a step fails.
std::string PathOfSpecialFolder(int folder_id, int* result)
{
    platform::ItemIdList* list = nullptr;
    *result = platform::GetSpecialFolderLocation(folder_id, &list);
    if (list == nullptr)
        return {};
    char path[2048] = "";
    const bool found = platform::GetPathFromItemIdList(list, path, sizeof path);
    platform::ShellAllocator* allocator = nullptr;
    // The path has already been copied out, so the list can go. The allocator is itself a held
    // reference and is released after its last use.
    if (platform::GetShellAllocator(&allocator) == 0)
    {
        platform::FreeWithShellAllocator(allocator, list);
        platform::ReleaseShellAllocator(allocator);
    }
    return found ? path : "";
}

TEST(ShellFolders, PathsAreJoinedWithBackslashes)
{
    EXPECT_STREQ(platform::PATH_SEPARATOR, "\\");
}

TEST(ShellFolders, LocalApplicationDataIsTheShellsFolder)
{
    // Starts at a value other than 0, so that the 0 expected below must come from the call.
    int result = -1;
    const std::string path = PathOfSpecialFolder(platform::LOCAL_APPDATA_FOLDER, &result);
    EXPECT_EQ(result, 0);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path, LocalApplicationDataFolder());
}

TEST(ShellFolders, LocalApplicationDataFollowsTheUsersShellFolders)
{
    ScratchFolder root;
    // Declared after the scratch folder and so destroyed before it: the registry mapping ends
    // before the folder it names is removed.
    ScopedDataRoot data_root(root.Path());
    ASSERT_TRUE(data_root.Active());
    int result = -1;
    EXPECT_EQ(PathOfSpecialFolder(platform::LOCAL_APPDATA_FOLDER, &result), root.Path());
    EXPECT_EQ(result, 0);
}

TEST(ShellFolders, UnknownFolderGivesAnErrorAndNoList)
{
    // Points at itself to be non-null at the start, so that null afterwards proves the failing
    // call cleared it.
    platform::ItemIdList* list = reinterpret_cast<platform::ItemIdList*>(&list);
    EXPECT_NE(platform::GetSpecialFolderLocation(0x7F, &list), 0);
    EXPECT_EQ(list, nullptr);
}

TEST(ShellFolders, PathOfAListIsCutToTheCapacity)
{
    int result = -1;
    const std::string whole = PathOfSpecialFolder(platform::LOCAL_APPDATA_FOLDER, &result);
    // The path must be longer than the four characters that fit below, or nothing would be cut.
    ASSERT_GT(whole.size(), 4u);
    platform::ItemIdList* list = nullptr;
    ASSERT_EQ(platform::GetSpecialFolderLocation(platform::LOCAL_APPDATA_FOLDER, &list), 0);
    // Five bytes hold four characters and the terminator; a cut path still counts as found.
    char cut[5] = "";
    EXPECT_TRUE(platform::GetPathFromItemIdList(list, cut, sizeof cut));
    EXPECT_EQ(std::string(cut), whole.substr(0, 4));
    EXPECT_FALSE(platform::GetPathFromItemIdList(nullptr, cut, sizeof cut));
    ::CoTaskMemFree(list);
}

TEST(ShellFolders, TemporaryFolderEndsInABackslash)
{
    ScratchFolder temporary;
    // The system looks at TMP first when it chooses the temporary folder, so this variable alone
    // decides the result.
    ScopedEnvironmentVariable tmp("TMP", temporary.Path().c_str());
    const std::string expected = temporary.Path() + "\\";

    char path[MAX_PATH] = "";
    // When the path fits, the result is its length without the terminator. When it does not, it is
    // the size needed with the terminator: a 40-character path gives 40 here and 41 for the small
    // buffer below.
    EXPECT_EQ(platform::GetTemporaryFolderPath(sizeof path, path), expected.size());
    EXPECT_EQ(path, expected);

    char small[4] = "";
    EXPECT_EQ(platform::GetTemporaryFolderPath(sizeof small, small), expected.size() + 1);
}

TEST(ShellFolders, ShellLibraryReportsItsVersion)
{
    unsigned int major = 0;
    unsigned int minor = 0;
    ASSERT_TRUE(platform::GetLibraryVersion("Shell32.dll", &major, &minor));
    EXPECT_GE(major, 5u);

    // The substitute applies whatever the case of the library's name. It must be taken back before
    // the test ends, so that the real version is reported again.
    platform::SubstituteShellVersion(4, 71);
    EXPECT_TRUE(platform::GetLibraryVersion("shell32.dll", &major, &minor));
    EXPECT_EQ(major, 4u);
    EXPECT_EQ(minor, 71u);
    platform::RestoreShellVersion();
    EXPECT_TRUE(platform::GetLibraryVersion("Shell32.dll", &major, &minor));
    EXPECT_GE(major, 5u);
}

TEST(ShellFolders, LibrariesWithoutAVersionReportNone)
{
    for (const char* library : {"kernel32.dll", "no-such-library.dll"})
    {
        SCOPED_TRACE(library);
        // The sevens must survive: without a version the outputs are left as they were, both for a
        // library that exists and for one that does not.
        unsigned int major = 7;
        unsigned int minor = 7;
        EXPECT_FALSE(platform::GetLibraryVersion(library, &major, &minor));
        EXPECT_EQ(major, 7u);
        EXPECT_EQ(minor, 7u);
    }
}

TEST(ShellFolders, ShellAllocatorIsHeldAndReleased)
{
    platform::ShellAllocator* allocator = nullptr;
    ASSERT_EQ(platform::GetShellAllocator(&allocator), 0);
    ASSERT_NE(allocator, nullptr);
    // The shell's allocator is the COM task allocator, so it can free a block from CoTaskMemAlloc.
    platform::FreeWithShellAllocator(allocator, ::CoTaskMemAlloc(64));
    platform::ReleaseShellAllocator(allocator);
    EXPECT_NE(platform::GetShellAllocator(nullptr), 0);
}

TEST(NamedEvent, WaitTellsSignalledFromTimedOut)
{
    // The process id keeps test runs at the same time from sharing one event.
    const std::string name = "ostrevik-test-event-" + std::to_string(::GetCurrentProcessId());
    platform::NamedEvent* host = platform::CreateNamedEvent(name.c_str());
    ASSERT_NE(host, nullptr);
    // A second handle to the same event, found by name alone; a signal through one must be seen
    // through the other.
    platform::NamedEvent* library = platform::OpenNamedEvent(name.c_str());
    ASSERT_NE(library, nullptr);

    // A wait of 0 only looks at the state and returns at once.
    EXPECT_EQ(platform::WaitForNamedEvent(library, 0), platform::WaitOutcome::TimedOut);
    ASSERT_TRUE(platform::SignalNamedEvent(host));
    // Manual reset: the signal stays until it is reset.
    EXPECT_EQ(platform::WaitForNamedEvent(library, 0), platform::WaitOutcome::Signalled);
    EXPECT_EQ(platform::WaitForNamedEvent(library, 0), platform::WaitOutcome::Signalled);
    ASSERT_TRUE(platform::ResetNamedEvent(library));
    EXPECT_EQ(platform::WaitForNamedEvent(library, 0), platform::WaitOutcome::TimedOut);

    // The event lives as long as a handle to it is open. After both are closed its name is gone,
    // which the last check shows.
    platform::CloseNamedEvent(library);
    platform::CloseNamedEvent(host);
    EXPECT_EQ(platform::OpenNamedEvent(name.c_str()), nullptr);
}

TEST(NamedEvent, NamesNoEventWhenAbsentOrNull)
{
    // Opening must not create an event as a side effect, so an unknown name gives null.
    EXPECT_EQ(platform::OpenNamedEvent("ostrevik-test-no-such-event"), nullptr);
    EXPECT_EQ(platform::OpenNamedEvent(nullptr), nullptr);
    EXPECT_EQ(platform::CreateNamedEvent(nullptr), nullptr);
}
}
