/*
 * Checks the one logger that ImageProcessingLogger hands out: when it is created, when it reads
 * its settings and what it announces. It reads them once, on first use, so each test needs a run
 * in which the logger does not exist yet and does its logging inside EXPECT_CHILD_SUCCEEDS. The
 * files left behind are compared afterwards through DiagnosticsRoot.
 */
#include "ModuleLog.h"
#include "SingletonTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
using namespace diagnostics_test;

TEST(ImageProcessingLogger, TheFirstMessageOpensTheLogReadsTheSettingsAndAnnouncesThem)
{
    const DiagnosticsRoot root;
    root.WriteSettings("[Modules]\nImageProcessing=3\n[Format]\nShowModule=1\n");
    const std::string log_path = root.LogPath();
    const std::string console_path = root.Folder() / "console.txt";
    // Returning 0 counts as success; 1 and 2 tell apart a log opened too early and one missing, or
    // not shared, after the first call.
    EXPECT_CHILD_SUCCEEDS([&] {
        // Nothing before the first message: no log file, no announcement.
        if (std::filesystem::exists(log_path) || std::filesystem::exists(console_path))
            return 1;
        AbstractLogger* log = ImageProcessingLogger();
        if (!std::filesystem::exists(log_path) || log != ImageProcessingLogger())
            return 2;
        log->Print("first");
        ImageProcessingLogger()->Print("second");
        return 0;
    });
    const std::string lines = "ImageProcessing: first\nImageProcessing: second\n";
    EXPECT_EQ(root.Log(), lines);
    // The announcement appears once, ahead of both lines, although the logger was asked for
    // several times.
    EXPECT_EQ(root.Console(),
              "Module ImageProcessing logs to debug console logs to file. For settings see: " + root.SettingsPath() +
                  "\n" + lines);
}

TEST(ImageProcessingLogger, ReadsTheSettingsOnceForTheWholeRun)
{
    const DiagnosticsRoot root;
    root.WriteSettings("[Modules]\nImageProcessing=2\n");
    const std::string settings_path = root.SettingsPath();
    EXPECT_CHILD_SUCCEEDS([&] {
        ImageProcessingLogger()->Print("before");
        // Modes 0 would silence the module if the file were read again, so "after" in the log
        // shows that the first reading still holds.
        WriteWholeFile(settings_path, "[Modules]\nImageProcessing=0\n");
        ImageProcessingLogger()->Print("after");
        return 0;
    });
    EXPECT_EQ(root.Log(), "before\nafter\n");
}

TEST(ImageProcessingLogger, WithoutTheFolderCreatesNothing)
{
    const DiagnosticsRoot root(false);
    EXPECT_CHILD_SUCCEEDS([] {
        ImageProcessingLogger()->Print("nowhere");
        return 0;
    });
    EXPECT_FALSE(std::filesystem::exists(root.Folder() / "Ostrevik"));
    // The announcement still reaches the console, but "nowhere" does not: with no settings to
    // read, no output is selected.
    EXPECT_EQ(root.Console(), "Module ImageProcessing does not log. For settings see: " + root.SettingsPath() + "\n");
}
}
