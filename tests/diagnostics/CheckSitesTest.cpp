// The reports of the checks inside the diagnostics, caught by standing in for
// the failure-report logger: this executable defines FailureReportLogger()
// itself, so the library's silent one is not linked.
#include "FailureReportLogger.h"
#include "Logger.h"
#include "MemoryChunks.h"
#include "PrintingPolicyFile.h"
#include "ShellFolderHelpers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
// The list is built on first use, so it exists whenever a check first fails. The recorder appends
// to it and the tests read and clear it.
std::vector<std::string>& Reports()
{
    static std::vector<std::string> reports;
    return reports;
}

// Printing policy that keeps each text in Reports() instead of writing it anywhere. It is plugged
// into Logger as a template argument, so it needs no base class.
class ReportRecorder
{
public:
    bool Print(const char* text)
    {
        Reports().push_back(text);
        return true;
    }
    bool IsEnabled() const { return true; }
    const char* NewLine() const { return "\n"; }
    void ApplyModes(unsigned int) {}
};

// Sets the modes to 1 and leaves the three flags as the caller passed them. ExpectReports compares
// the first line from its first character, so any prefix in front of it would fail every expected
// report.
bool NoPrefix(const char*, unsigned int* modes, bool*, bool*, bool*)
{
    *modes = 1;
    return true;
}
}

// Stands outside the unnamed namespace because the library's code has to link to it. The logger is
// static since callers get a bare pointer to it.
AbstractLogger* FailureReportLogger()
{
    static Logger<ReportRecorder> logger("ODS", NoPrefix);
    return &logger;
}

namespace
{
using namespace diagnostics_test;

const std::string UNITS = "ImageEngine/Enhancements/SharedServices/Win/";

// The caller is named by pieces of its signature, since compilers spell the
// rest of a pretty function name each their own way.
struct ExpectedReport
{
    std::string expression;
    std::string context;
    std::vector<std::string> caller_pieces;
    // The bare file name: ExpectReports puts UNITS in front and accepts any line number behind it,
    // so edits to the library that shift lines do not break the tests.
    std::string file;
};

// Keeps what follows the last line break, even when that is empty: "a\nb\n" gives "a", "b" and "".
// A report of four ended lines therefore comes out as five.
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.push_back(text.substr(begin, end - begin));
    lines.push_back(text.substr(begin));
    return lines;
}

// The check for empty text is needed because find_first_not_of finds nothing there either, which
// would pass as all digits.
bool IsLineNumber(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Compares the reports in the order they were made. The size is asserted first, since the loop
// indexes Reports() by the expected count; a failed ASSERT leaves this function but not the test
// that called it.
void ExpectReports(const std::vector<ExpectedReport>& expected)
{
    ASSERT_EQ(Reports().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(Reports()[i]);
        const std::vector<std::string> lines = LinesOf(Reports()[i]);
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[0], "Expression  " + expected[i].expression + "  failed!");
        EXPECT_EQ(lines[1], "Context: " + expected[i].context + " ");
        EXPECT_EQ(lines[2].back(), ',');
        for (const std::string& piece : expected[i].caller_pieces)
            EXPECT_NE(lines[2].find(piece), std::string::npos) << piece;
        const std::string unit = UNITS + expected[i].file + "(";
        ASSERT_EQ(lines[3].rfind(unit, 0), 0u);
        ASSERT_EQ(lines[3].back(), ')');
        // Cuts out what stands between the brackets: "MemoryChunks.h(57)" leaves "57". The two
        // asserts above ensure that the line is longer than the unit, so the subtraction cannot
        // wrap below zero.
        EXPECT_TRUE(IsLineNumber(lines[3].substr(unit.size(), lines[3].size() - unit.size() - 1)));
        EXPECT_EQ(lines[4], "");
    }
}

// The reports outlive a single test when several run in one process, so each test starts by
// clearing them.
class CheckSites : public ::testing::Test
{
protected:
    void SetUp() override { Reports().clear(); }
};

TEST_F(CheckSites, AttachingNullReportsIsValidFromMemoryChunks)
{
    MemoryChunk<MemoryPolicyMalloc, char> chunk;
    EXPECT_FALSE(chunk.AttachRaw(nullptr));
    ExpectReports({{"IsValid()", "", {"bool MemoryChunk<", "AttachRaw(void", "MemoryPolicyMalloc", "char"}, "MemoryChunks.h"}});
}

TEST_F(CheckSites, APassingChunkReportsNothing)
{
    MemoryChunk<MemoryPolicyMalloc, char> chunk;
    EXPECT_TRUE(chunk.Create(10));
    EXPECT_TRUE(chunk.Create(20));
    EXPECT_TRUE(chunk.Destroy());
    // A chunk that is constructed but never given memory must be quiet as well.
    MemoryChunk<MemoryPolicyIMalloc, unsigned char> shell_chunk;
    EXPECT_TRUE(Reports().empty());
}

TEST_F(CheckSites, AMissingDataRootReportsTheFolderLookup)
{
    // Both variables have to go, because the XDG rules fall back to a folder under HOME when
    // XDG_DATA_HOME is not set.
    ScopedVariable data_home("XDG_DATA_HOME", nullptr);
    ScopedVariable home("HOME", nullptr);
    EXPECT_EQ(GetPathByFolderID(platform::LOCAL_APPDATA_FOLDER), nullptr);
    ExpectReports({{"::SHGetSpecialFolderLocation( owner_window_handle, folder_id, &pidl )",
                    std::strerror(ENOENT), {"GetPathByFolderID(int)"}, "ShellFolderHelpers.cpp"}});
}

TEST_F(CheckSites, ANullItemIdListReportsTheAttachAndThePathLookup)
{
    EXPECT_EQ(GetPathByPIDL(nullptr), nullptr);
    // One null list leaves two reports: the lookup goes on after its chunk refuses the null
    // pointer, and then reports its own failure.
    ExpectReports({{"IsValid()", "", {"bool MemoryChunk<", "AttachRaw(void", "MemoryPolicyIMalloc", "unsigned char"},
                    "MemoryChunks.h"},
                   {"::SHGetPathFromIDListA(pidl, path_holder)", "",
                    {"GetPathByPIDL(platform::ItemIdList"}, "ShellFolderHelpers.cpp"}});
}

TEST_F(CheckSites, AnOpenLogFileReportsNothing)
{
    const DiagnosticsRoot root;
    {
        // The inner block destroys the policy before the log is read and the reports are counted,
        // so closing the file is covered too.
        PrintingPolicyFile file;
        EXPECT_TRUE(file.IsValid());
        EXPECT_TRUE(file.Print("line\n"));
        file.ApplyModes(1);
        // After ApplyModes(1) a line is turned down with false, but that is no failed check and
        // leaves no report.
        EXPECT_FALSE(file.Print("not written\n"));
    }
    EXPECT_EQ(root.Log(), "line\n");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(CheckSites, AMissingFolderReportsTheOpenEveryLineAndTheClose)
{
    const DiagnosticsRoot root(false);
    {
        PrintingPolicyFile file;
        EXPECT_FALSE(file.IsValid());
        EXPECT_FALSE(file.IsEnabled());
        EXPECT_FALSE(file.Print("lost\n"));
    }
    // The constructor, Print and the destructor report once each, while IsValid and IsEnabled add
    // nothing. Only the first report carries the system's reason; the other two carry the name of
    // the check.
    ExpectReports({{"IsValid()", std::strerror(ENOENT), {"PrintingPolicyFile::PrintingPolicyFile()"},
                    "PrintingPolicyFile.cpp"},
                   {"IsValid()", "Invariant", {"bool PrintingPolicyFile::Print(const char"},
                    "PrintingPolicyFile.cpp"},
                   {"IsValid()", "Invariant", {"PrintingPolicyFile::~PrintingPolicyFile()"}, "PrintingPolicyFile.cpp"}});
}

TEST_F(CheckSites, AFailedWriteIsReportedWithItsReason)
{
    const DiagnosticsRoot root;
    // On Linux /dev/full can be opened but refuses every write with ENOSPC, so the failure arises
    // in Print and not in the constructor. The link must exist before the policy opens the path.
    std::filesystem::create_symlink("/dev/full", root.LogPath());
    {
        PrintingPolicyFile file;
        EXPECT_FALSE(file.Print("line\n"));
    }
    ExpectReports({{"file_written_ok", std::strerror(ENOSPC), {"bool PrintingPolicyFile::Print(const char"},
                    "PrintingPolicyFile.cpp"}});
}

TEST_F(CheckSites, AFailedSeekIsReportedWithItsReason)
{
    const DiagnosticsRoot root;
    // A pipe has no file position, so moving to the end fails with ESPIPE. The single report
    // expected below shows that Print stops there and does not try the write.
    ASSERT_EQ(::mkfifo(root.LogPath().c_str(), 0600), 0);
    {
        PrintingPolicyFile file;
        EXPECT_FALSE(file.Print("line\n"));
    }
    ExpectReports({{"(((DWORD)-1) != moved_file_pointer)", std::strerror(ESPIPE),
                    {"bool PrintingPolicyFile::Print(const char"}, "PrintingPolicyFile.cpp"}});
}
}
