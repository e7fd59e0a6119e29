// The diagnostics' outputs and texts in their POSIX forms: the debug console
// as standard error or OSTREVIK_DEBUG_CONSOLE, messages from strerror_r, the
// shell allocator over the process heap.
#include "CheckEvaluation.h"
#include "FailureReport.h"
#include "FailureReportLogger.h"
#include "MemoryChunks.h"
#include "PrintingPolicyDebugConsole.h"
#include "ShellFolders.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace
{
using namespace diagnostics_test;

// The context is a std::string because strerror may reuse its buffer; the table calls it several
// times and needs a copy of each text.
struct ContextCase
{
    const char* name;
    CheckKind kind;
    long value;
    bool failed;
    std::string context;
};

// For CheckHResult the value itself is the error code: 0 passes, and other values fail, even 1.
// CheckLastError only tests the value for 0 and takes its text from errno, so both of its cases
// expect the ENOENT message.
TEST(EvaluateCheck, TakesTheContextOfSystemKindsFromTheSystemMessages)
{
    const std::string no_entry = std::strerror(ENOENT);
    const ContextCase cases[] = {
        {"result 0 passes with context", CheckHResult, 0, false, std::strerror(0)},
        {"result 1 fails", CheckHResult, 1, true, std::strerror(1)},
        {"result EACCES fails", CheckHResult, EACCES, true, std::strerror(EACCES)},
        {"result without a message", CheckHResult, 0x12345678, true, "UNKNOWN ERROR 0x12345678!"},
        {"last error fails on 0", CheckLastError, 0, true, no_entry},
        {"last error passes", CheckLastError, 1, false, no_entry},
    };
    for (const ContextCase& evaluation : cases)
    {
        SCOPED_TRACE(evaluation.name);
        // Both outputs start out wrong, the text as "stale" and the flag as the opposite of the
        // expected one, so EvaluateCheck must write them even when the check passes.
        char context[CONTEXT_CAPACITY] = "stale";
        bool failed = !evaluation.failed;
        // Set directly before the call, because the library calls made earlier in the loop may
        // change errno.
        errno = ENOENT;
        EvaluateCheck(evaluation.kind, evaluation.value, &failed, context);
        EXPECT_EQ(failed, evaluation.failed);
        EXPECT_EQ(context, evaluation.context);
    }
}

TEST(SystemErrorText, GivesTheSystemMessageOrTheUnknownText)
{
    char text[CONTEXT_CAPACITY];
    SystemErrorText(ENOENT, text);
    EXPECT_STREQ(text, std::strerror(ENOENT));
    SystemErrorText(0x12345678u, text);
    EXPECT_STREQ(text, "UNKNOWN ERROR 0x12345678!");
    // All bits set would be -1 as a signed number; the text must still show the unsigned
    // hexadecimal form.
    SystemErrorText(0xFFFFFFFFu, text);
    EXPECT_STREQ(text, "UNKNOWN ERROR 0xFFFFFFFF!");
}

TEST(PrintingPolicyDebugConsole, WritesTextAsGivenWhileBitOneIsSet)
{
    ScratchFolder folder;
    ScopedVariable console("OSTREVIK_DEBUG_CONSOLE", (folder / "console.txt").c_str());
    PrintingPolicyDebugConsole policy;
    EXPECT_TRUE(policy.IsEnabled());
    EXPECT_STREQ(policy.NewLine(), "\n");
    // No line feed follows the text, which is why the two accepted pieces end up as "first
    // second". Ending lines is left to the logger.
    EXPECT_TRUE(policy.Print("first"));
    EXPECT_FALSE(policy.Print(nullptr));
    policy.ApplyModes(2);
    EXPECT_FALSE(policy.IsEnabled());
    // A disabled policy reports false here, whereas Logger's Print returns true when its policy is
    // disabled.
    EXPECT_FALSE(policy.Print("dropped"));
    // 7 includes bit 1 (7 & 1 = 1), so the policy can be enabled again after having been switched
    // off.
    policy.ApplyModes(7);
    EXPECT_TRUE(policy.Print(" second"));
    EXPECT_EQ(ReadWholeFile(folder / "console.txt"), "first second");
}

TEST(FailureReportLogger, IsOneLoggerWhoseReportsReachNoConsole)
{
    ScratchFolder folder;
    // Console output would go to this file, so its absence at the end shows that neither the
    // report nor the line was sent there, although Print returned true.
    ScopedVariable console("OSTREVIK_DEBUG_CONSOLE", (folder / "console.txt").c_str());
    AbstractLogger* logger = FailureReportLogger();
    EXPECT_EQ(logger, FailureReportLogger());
    ReportFailure(logger, "x", "f", "a", 12, "", 0);
    EXPECT_TRUE(logger->Print("DistributiveNavigator threw!"));
    EXPECT_FALSE(std::filesystem::exists(folder / "console.txt"));
}

// The shell allocator owns the item id lists the shell hands out; the
// sanitizer build tells whether the chunk frees them once and exactly once.
TEST(MemoryPolicyIMalloc, OwnsAnItemIdListHandedOverByTheShell)
{
    ScratchFolder folder;
    // The local application data folder is looked up through this variable, so the list is made
    // for the scratch folder and not for the user's own.
    ScopedVariable data_home("XDG_DATA_HOME", folder.Path().c_str());
    platform::ItemIdList* list = nullptr;
    ASSERT_EQ(platform::GetSpecialFolderLocation(platform::LOCAL_APPDATA_FOLDER, &list), 0);
    MemoryChunk<MemoryPolicyIMalloc, unsigned char> owner;
    // From here on the chunk owns the list, and the test must not free it itself.
    EXPECT_TRUE(owner.AttachRaw(list));
    EXPECT_EQ(static_cast<void*>(owner.Get()), static_cast<void*>(list));
    // Destroy releases the list and empties the chunk, so the destructor that runs afterwards has
    // nothing left to free.
    EXPECT_TRUE(owner.Destroy());
    EXPECT_FALSE(owner.IsValid());
}
}
