/*
 * Runs ReadModuleLogSettings and the real Logger with PrintingPolicyCombo against files in a
 * temporary DiagnosticsRoot. A test writes the settings first, then constructs the logger, which
 * reads them and announces the selected outputs on the console, then prints and compares the
 * console and log texts. Settings written after construction would have no effect on that logger.
 * The cases cover the Modules bits, the Format switches, appending to a log that others also
 * write, and a missing folder.
 */
#include "LineShapes.h"
#include "Logger.h"
#include "ModuleLogSettings.h"
#include "PrintingPolicyCombo.h"
#include "SystemText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
using namespace diagnostics_test;

using ModuleLog = Logger<PrintingPolicyCombo>;

// The outputs text brings its own leading blank, so several can be joined, and an empty one gives
// "Module ImageProcessing. For settings see: ..." without a gap.
std::string Announcement(const std::string& outputs, const std::string& settings_path)
{
    return "Module ImageProcessing" + outputs + ". For settings see: " + settings_path + "\n";
}

// The starting values are the opposite of what a reader without settings delivers, so a value it
// failed to write would show up as 99 or true.
struct ReadSettings
{
    unsigned int modes = 99;
    bool show_time = true;
    bool show_module = true;
    bool show_thread = true;
    bool result = false;
};

ReadSettings ReadFor(const char* module_name)
{
    ReadSettings settings;
    settings.result = ReadModuleLogSettings(module_name, &settings.modes, &settings.show_time, &settings.show_module,
                                            &settings.show_thread);
    return settings;
}

TEST(ReadModuleLogSettings, WithoutDebugIniAnnouncesThatTheModuleDoesNotLog)
{
    const DiagnosticsRoot root;
    const ReadSettings settings = ReadFor("ImageProcessing");
    EXPECT_TRUE(settings.result);
    EXPECT_EQ(settings.modes, 0u);
    EXPECT_FALSE(settings.show_time);
    EXPECT_FALSE(settings.show_module);
    EXPECT_FALSE(settings.show_thread);
    EXPECT_EQ(root.Console(), Announcement(" does not log", root.SettingsPath()));
}

struct AnnouncementCase
{
    unsigned int modes;
    std::string outputs;
};

TEST(ReadModuleLogSettings, AnnouncesEveryOutputTheModulesBitsSelect)
{
    // Bit 1 stands for the console, 2 for the file and 4 for the beep, so 7 names all three in
    // that order. 8 sets none of them but is not 0 either, so the sentence names no output and
    // does not say "does not log".
    const AnnouncementCase cases[] = {
        {0, " does not log"},
        {1, " logs to debug console"},
        {2, " logs to file"},
        {3, " logs to debug console logs to file"},
        {4, " beeps"},
        {7, " logs to debug console logs to file beeps"},
        {8, ""},
    };
    for (const AnnouncementCase& announcement : cases)
    {
        SCOPED_TRACE(announcement.modes);
        // A new root for each case keeps the console text down to a single announcement.
        const DiagnosticsRoot root;
        root.WriteSettings("[Modules]\nImageProcessing=" + std::to_string(announcement.modes) + "\n");
        const ReadSettings settings = ReadFor("ImageProcessing");
        EXPECT_EQ(settings.modes, announcement.modes);
        EXPECT_EQ(root.Console(), Announcement(announcement.outputs, root.SettingsPath()));
    }
}

TEST(ReadModuleLogSettings, ReadsTheModulesKeyOfItsOwnNameAndTheSharedFormatKeys)
{
    const DiagnosticsRoot root;
    // ImageProcessing=3 is a decoy: the reader asked for Other must return 1. The Format keys
    // belong to no module, and 6844 and 2 switch on just as 1 does, while 0 switches off.
    root.WriteSettings("[Modules]\nImageProcessing=3\nOther=1\n[Format]\nShowTime=6844\nShowModule=0\nShowThread=2\n");
    const ReadSettings settings = ReadFor("Other");
    EXPECT_EQ(settings.modes, 1u);
    EXPECT_TRUE(settings.show_time);
    EXPECT_FALSE(settings.show_module);
    EXPECT_TRUE(settings.show_thread);
    EXPECT_EQ(root.Console(), "Module Other logs to debug console. For settings see: " + root.SettingsPath() + "\n");
}

struct ModulesCase
{
    unsigned int modes;
    bool to_console;
    bool to_file;
};

TEST(ModuleLog, SendsLinesWhereTheModulesBitsSay)
{
    const ModulesCase cases[] = {
        {0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}, {7, true, true}, {8, false, false},
    };
    for (const ModulesCase& modules : cases)
    {
        SCOPED_TRACE(modules.modes);
        const DiagnosticsRoot root;
        root.WriteSettings("[Modules]\nImageProcessing=" + std::to_string(modules.modes) + "\n");
        {
            // The inner scope destroys the logger before the files are read.
            ModuleLog log("ImageProcessing", ReadModuleLogSettings);
            log.Print("first line");
            log.Print("second line");
        }
        const std::string lines = "first line\nsecond line\n";
        const std::string console = root.Console();
        // Splits off the announcement, which goes to the console even when the modes exclude it.
        // If there were no line feed, npos + 1 wraps to 0, the piece is empty and the next check
        // fails instead of passing by accident.
        const std::string announced = console.substr(0, console.find('\n') + 1);
        EXPECT_EQ(announced.rfind("Module ImageProcessing", 0), 0u);
        // With modes 2, for example, the console must hold the announcement and nothing more.
        EXPECT_EQ(console, announced + (modules.to_console ? lines : ""));
        // The file is opened, and so created, whatever the settings say.
        ASSERT_TRUE(root.LogExists());
        EXPECT_EQ(root.Log(), modules.to_file ? lines : "");
    }
}

struct FormatCase
{
    const char* name;
    std::string format;
    std::string expected;
};

TEST(ModuleLog, ShapesLinesByTheFormatSwitches)
{
    const std::string thread = ThreadPiece();
    const std::string time = "[TIME]";
    const FormatCase cases[] = {
        {"none", "", "message\n"},
        {"ShowModule", "ShowModule=1\n", "ImageProcessing: message\n"},
        {"ShowThread", "ShowThread=1\n", thread + ": message\n"},
        {"ShowTime", "ShowTime=1\n", time + ": message\n"},
        {"ShowTime 6844 is on", "ShowTime=6844\n", time + ": message\n"},
        {"ShowTime 0 is off", "ShowTime=0\nShowModule=1\n", "ImageProcessing: message\n"},
        {"all three", "ShowTime=1\nShowModule=1\nShowThread=1\n", time + " ImageProcessing " + thread + ": message\n"},
    };
    for (const FormatCase& format : cases)
    {
        SCOPED_TRACE(format.name);
        const DiagnosticsRoot root;
        // Modes 2 sends lines to the file alone, so the log holds just the one message and no
        // announcement to strip.
        root.WriteSettings("[Modules]\nImageProcessing=2\n[Format]\n" + format.format);
        {
            ModuleLog log("ImageProcessing", ReadModuleLogSettings);
            log.Print("message");
        }
        EXPECT_EQ(WithTimeMasked(root.Log()), format.expected);
    }
}

TEST(ModuleLog, WritesTheSameTextToBothOutputs)
{
    const DiagnosticsRoot root;
    root.WriteSettings("[Modules]\nImageProcessing=3\n[Format]\nShowModule=1\nShowThread=1\n");
    {
        ModuleLog log("ImageProcessing", ReadModuleLogSettings);
        // The text serves as the format string; it holds no percent sign and so comes out
        // unchanged.
        log.Print("CImageDescreenRemoval::Apply: source is NULL, nSourceHeight --> 0");
    }
    const std::string line = "ImageProcessing " + ThreadPiece() +
                             ": CImageDescreenRemoval::Apply: source is NULL, nSourceHeight --> 0\n";
    EXPECT_EQ(root.Log(), line);
    const std::string console = root.Console();
    // Skips the announcement, which only the console receives, before comparing the rest with the
    // line in the file.
    EXPECT_EQ(console.substr(console.find('\n') + 1), line);
}

TEST(ModuleLog, CreatesAnEmptyLogUnderModulesOne)
{
    const DiagnosticsRoot root;
    root.WriteSettings("[Modules]\nImageProcessing=1\n");
    ModuleLog log("ImageProcessing", ReadModuleLogSettings);
    log.Print("to the console only");
    // The logger is still open here, so the file must exist from construction on and not appear
    // only at closing.
    ASSERT_TRUE(root.LogExists());
    EXPECT_EQ(root.Log(), "");
    EXPECT_EQ(std::filesystem::status(root.LogPath()).permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::owner_write);
}

TEST(ModuleLog, AppendsAfterTheContentOfAnExistingLog)
{
    const DiagnosticsRoot root;
    root.WriteSettings("[Modules]\nImageProcessing=2\n");
    // The log exists before the logger opens it; opening must neither truncate it nor start
    // writing at its beginning.
    WriteWholeFile(root.LogPath(), "earlier run\n");
    {
        ModuleLog log("ImageProcessing", ReadModuleLogSettings);
        log.Print("this run");
    }
    EXPECT_EQ(root.Log(), "earlier run\nthis run\n");
}

TEST(ModuleLog, AppendsAfterLinesOtherWritersAddedMeanwhile)
{
    const DiagnosticsRoot root;
    root.WriteSettings("[Modules]\nImageProcessing=2\n");
    // Both loggers open the log while it is empty. If each wrote at its own remembered position,
    // "two" would land at offset 0 over "one", and the result would be "two\nthree\n". The
    // expected text therefore needs each write to go to the current end of the file.
    ModuleLog first("ImageProcessing", ReadModuleLogSettings);
    ModuleLog second("ImageProcessing", ReadModuleLogSettings);
    first.Print("one");
    second.Print("two");
    first.Print("three");
    // Both loggers are still alive, so the lines must have reached the file without waiting for a
    // close.
    EXPECT_EQ(root.Log(), "one\ntwo\nthree\n");
}

// Stands in for the real reader where outputs must be selected without a settings file. It sets
// the modes alone, so the switches keep the logger's initial false and lines carry no prefix; it
// also announces nothing.
bool ConsoleAndFile(const char*, unsigned int* modes, bool*, bool*, bool*)
{
    *modes = 3;
    return true;
}

TEST(ModuleLog, WithoutTheFolderWritesToTheConsoleOnlyAndCreatesNothing)
{
    const DiagnosticsRoot root(false);
    {
        ModuleLog log("ImageProcessing", ConsoleAndFile);
        log.Print("still shown");
    }
    // Modes 3 asks for both outputs, and the file that cannot be opened must not keep the line
    // from the console.
    EXPECT_EQ(root.Console(), "still shown\n");
    EXPECT_FALSE(std::filesystem::exists(root.Folder() / "Ostrevik"));
}

TEST(ModuleLog, WithoutTheFolderAnnouncesThatTheModuleDoesNotLog)
{
    const DiagnosticsRoot root(false);
    {
        ModuleLog log("ImageProcessing", ReadModuleLogSettings);
        log.Print("nowhere");
    }
    // Unlike the test above, the real reader is used: it finds no settings, so the console shows
    // its announcement but not the printed line.
    EXPECT_EQ(root.Console(), Announcement(" does not log", root.SettingsPath()));
    EXPECT_FALSE(std::filesystem::exists(root.Folder() / "Ostrevik"));
}
}
