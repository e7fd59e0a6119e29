// The engine's messages when "Log.txt" cannot be opened or written and when
// "Debug.ini" holds nonsense. The module log is a process-wide singleton, so
// each case builds it in a child process of its own; the engine's results
// must not change whatever happens to the log.
#include "ImageDescreen.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

const std::string FLUSH_LINE = "CImageDescreenRemoval::Apply: source is NULL, nSourceHeight --> 0\n";
const uid_t NOBODY = 65534;

std::string ReadAll(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteAll(const fs::path& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

// One flush of three delayed lines per call, each of which writes the flush
// line to the module log. False when the engine's results differ from those
// of an engine whose log works.
bool FlushesGiveTheirRows(int flushes, const std::function<void(int)>& before_flush = nullptr)
{
    const unsigned long width = 5;
    std::vector<unsigned char> destination(3 * width);
    CImageDescreen engine;
    engine.Create(300, 1);
    for (int flush = 0; flush < flushes; ++flush)
    {
        if (before_flush)
            before_flush(flush);
        // A new engine's first flush only fills the history; each later one
        // writes three rows.
        const unsigned long expected = flush == 0 ? 0 : 3 * width;
        if (engine.Apply(width, 0, 8, nullptr, LAST_STRIP, destination.data()) != expected)
            return false;
    }
    return true;
}

// A data root with the product folder, and a file that stands for the debug
// console. Everything is readable by others, so that a child that gave up
// root's rights can still read it.
class LogFolder : public testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/robust-log-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        fs::permissions(root, fs::perms::all);
        fs::create_directory(Folder());
        fs::permissions(Folder(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::permissions(Folder(), fs::perms::owner_all, ignored);
        fs::remove_all(root, ignored);
    }

    fs::path Folder() const { return root / "Ostrevik"; }
    fs::path LogFile() const { return Folder() / "Log.txt"; }
    fs::path Console() const { return root / "console.txt"; }
    void WriteSettings(const std::string& text) const { WriteAll(Folder() / "Debug.ini", text); }

    // The announcement of the module log for the settings in this root.
    std::string Announcement(const char* modes_text) const
    {
        return std::string("Module ImageProcessing") + modes_text +
               ". For settings see: " + (Folder() / "Debug.ini").string() + "\n";
    }

    // Runs body in a child whose diagnostics use this root; the child's exit
    // code is body's result, 0 for success.
    void ExpectChildSucceeds(const std::function<int()>& body)
    {
        const std::string data_home = root.string();
        const std::string console = Console().string();
        EXPECT_EXIT(
            {
                setenv("XDG_DATA_HOME", data_home.c_str(), 1);
                setenv("OSTREVIK_DEBUG_CONSOLE", console.c_str(), 1);
                std::exit(body());
            },
            testing::ExitedWithCode(0), "");
    }

    fs::path root;
};

TEST_F(LogFolder, MissingFolderLeavesEveryMessageUnwritten)
{
    fs::remove(Folder());
    ExpectChildSucceeds([] { return FlushesGiveTheirRows(3) ? 0 : 1; });
    EXPECT_EQ(ReadAll(Console()), Announcement(" does not log"));
    EXPECT_FALSE(fs::exists(Folder()));
}

// Without rights to create "Log.txt" the file output stays off; the console
// still gets every line. Root may write anywhere, so a child run as root
// first gives its rights up.
TEST_F(LogFolder, ReadOnlyFolderKeepsTheConsoleLines)
{
    WriteSettings("[Modules]\nImageProcessing=3\n");
    fs::permissions(Folder(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(root, fs::perms::all);
    ExpectChildSucceeds([] {
        if (geteuid() == 0 && (setgid(NOBODY) != 0 || setuid(NOBODY) != 0))
            return 2;
        return FlushesGiveTheirRows(3) ? 0 : 1;
    });
    EXPECT_EQ(ReadAll(Console()), Announcement(" logs to debug console logs to file") + FLUSH_LINE + FLUSH_LINE +
                                      FLUSH_LINE);
    EXPECT_FALSE(fs::exists(LogFile()));
}

TEST_F(LogFolder, LogFileThatIsAFolderKeepsTheConsoleLines)
{
    WriteSettings("[Modules]\nImageProcessing=3\n");
    fs::create_directory(LogFile());
    ExpectChildSucceeds([] { return FlushesGiveTheirRows(2) ? 0 : 1; });
    EXPECT_EQ(ReadAll(Console()), Announcement(" logs to debug console logs to file") + FLUSH_LINE + FLUSH_LINE);
    EXPECT_TRUE(fs::is_directory(LogFile()));
}

// Every write fails with "no space left": each line is given up, the console
// still gets it, and the engine goes on.
TEST_F(LogFolder, FullDeviceGivesEachLineUp)
{
    WriteSettings("[Modules]\nImageProcessing=3\n");
    fs::create_symlink("/dev/full", LogFile());
    ExpectChildSucceeds([] { return FlushesGiveTheirRows(3) ? 0 : 1; });
    EXPECT_EQ(ReadAll(Console()), Announcement(" logs to debug console logs to file") + FLUSH_LINE + FLUSH_LINE +
                                      FLUSH_LINE);
    EXPECT_EQ(fs::read_symlink(LogFile()), "/dev/full");
}

// With a file-size limit (and SIGXFSZ ignored, as a long-running host does),
// the line that reaches the limit is cut, the next fails whole, and once the
// limit is lifted the next line is written whole again.
TEST_F(LogFolder, FileSizeLimitCostsOnlyTheLinesWrittenMeanwhile)
{
    WriteSettings("[Modules]\nImageProcessing=2\n");
    const std::string earlier = "an earlier line\n";
    WriteAll(LogFile(), earlier);
    const rlim_t room_left = 10;
    const rlim_t limit = earlier.size() + FLUSH_LINE.size() + room_left;
    ExpectChildSucceeds([limit] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit original{};
        getrlimit(RLIMIT_FSIZE, &original);
        const bool rows_right = FlushesGiveTheirRows(4, [&](int flush) {
            rlimit changed = original;
            if (flush == 1)
                changed.rlim_cur = limit;
            if (flush == 1 || flush == 3)
                setrlimit(RLIMIT_FSIZE, &changed);
        });
        return rows_right ? 0 : 1;
    });
    EXPECT_EQ(ReadAll(LogFile()), earlier + FLUSH_LINE + FLUSH_LINE.substr(0, room_left) + FLUSH_LINE);
}

struct SettingsCase
{
    const char* name;
    std::string content;
    // What the announcement says after "Module ImageProcessing".
    const char* modes_text;
    bool to_console;
    bool to_file;
};

std::string BinaryBytes(std::size_t count)
{
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>((i * 151 + 7) & 0xFF);
    return bytes;
}

// Megabytes of comments and one line far longer than any line buffer, then
// the setting.
std::string HugeSettings()
{
    std::string text;
    for (int i = 0; i < 200000; ++i)
        text += "; a comment line that says nothing at all\n";
    text += std::string(300000, 'x') + "\n";
    return text + "[Modules]\nImageProcessing=2\n";
}

const char BINARY_AROUND_THE_SETTING[] = "\xff\xfe\0\x01 junk\n[Modules]\nImageProcessing=1\n\x80\0\x81\n";

const SettingsCase SETTINGS[] = {
    {"Empty", "", " does not log", false, false},
    {"Binary", BinaryBytes(8192), " does not log", false, false},
    {"BinaryAroundTheSetting", std::string(BINARY_AROUND_THE_SETTING, sizeof BINARY_AROUND_THE_SETTING - 1),
     " logs to debug console", true, false},
    {"Huge", HugeSettings(), " logs to file", false, true},
    {"KeyWithEmptyValue", "[Modules]\nImageProcessing=\n", " does not log", false, false},
    {"KeyWithoutEquals", "[Modules]\nImageProcessing\n", " does not log", false, false},
    {"ValueWithoutDigits", "[Modules]\nImageProcessing=all\n[Format]\nShowTime=\nShowModule\n", " does not log",
     false, false},
    {"NegativeValue", "[Modules]\nImageProcessing=-3\n", " does not log", false, false},
    {"UnclosedSection", "[Modules\nImageProcessing=3\n", " does not log", false, false},
    {"FormatKeysWithoutValues", "[Modules]\nImageProcessing=3\n[Format]\nShowTime=\nShowModule=\nShowThread\n",
     " logs to debug console logs to file", true, true},
};

void PrintTo(const SettingsCase& c, std::ostream* out)
{
    *out << c.name;
}

class OddSettings : public LogFolder, public testing::WithParamInterface<SettingsCase>
{
};

TEST_P(OddSettings, AreReadAsTheirLeadingDigitsOrNotAtAll)
{
    const SettingsCase& c = GetParam();
    WriteSettings(c.content);
    ExpectChildSucceeds([] { return FlushesGiveTheirRows(2) ? 0 : 1; });
    const std::string lines = FLUSH_LINE + FLUSH_LINE;
    EXPECT_EQ(ReadAll(Console()), Announcement(c.modes_text) + (c.to_console ? lines : ""));
    // The file is opened whatever the settings say.
    EXPECT_EQ(ReadAll(LogFile()), c.to_file ? lines : "");
}

INSTANTIATE_TEST_SUITE_P(DebugIni, OddSettings, testing::ValuesIn(SETTINGS),
                         [](const testing::TestParamInfo<SettingsCase>& info) { return info.param.name; });
}
