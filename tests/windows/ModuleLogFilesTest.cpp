// The module log of a real process in a real Wine prefix: "Debug.ini" read
// from the folder "Ostrevik" under the local application data folder,
// "Log.txt" appended beside it, and the debug console as a debugger sees it.
// Each run of the helper is a process of its own, as each load of the plug-in
// is.
#include "HelperProcess.h"
#include "WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace
{
using windows_test::ReadWholeFile;
using windows_test::WriteWholeFile;

const char* const WRITER = "module_log_writer.exe";

std::filesystem::path LocalApplicationDataFolder()
{
    char path[MAX_PATH] = "";
    if (::SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK)
        return {};
    return path;
}

std::string Replaced(std::string text, const std::string& placeholder, const std::string& value)
{
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
    return text;
}

struct FilesCase
{
    const char* name;
    std::optional<std::string> debug_ini;  // none: no folder "Ostrevik"
    std::optional<std::string> log_before;
    // One helper run per message, each a process of its own.
    std::vector<std::string> messages;
    std::optional<std::string> log_after;
    // What each run shows on the debug console; {settings} stands for the
    // path of "Debug.ini" and {message} for the run's message.
    std::string console;
};

const std::vector<FilesCase> FILES_CASES = {
    {"console and file, lines appended to what was there",
     "[Modules]\r\nImageProcessing=3\r\n[Format]\r\nShowModule=1\r\n",
     "earlier line\n",
     {"first_run", "second_run"},
     "earlier line\nImageProcessing: first_run\nImageProcessing: second_run\n",
     "Module ImageProcessing logs to debug console logs to file. For settings see: {settings}\n"
     "ImageProcessing: {message}\n"},
    {"file only, without a prefix",
     "[Modules]\r\nImageProcessing=2\r\n",
     std::nullopt,
     {"first_run", "second_run"},
     "first_run\nsecond_run\n",
     "Module ImageProcessing logs to file. For settings see: {settings}\n"},
    {"console only, the file still created",
     "[modules]\r\nimageprocessing=1\r\n",
     std::nullopt,
     {"only_run"},
     "",
     "Module ImageProcessing logs to debug console. For settings see: {settings}\n{message}\n"},
    {"nothing selected",
     "[Modules]\r\nOtherModule=3\r\n",
     std::nullopt,
     {"only_run"},
     "",
     "Module ImageProcessing does not log. For settings see: {settings}\n"},
    {"no folder: nothing is created",
     std::nullopt,
     std::nullopt,
     {"only_run"},
     std::nullopt,
     "Module ImageProcessing does not log. For settings see: {settings}\n"},
};

// The diagnostics folder of the prefix's user, removed before and after, so
// that each case starts from what it lays down itself.
class DiagnosticsFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!RunningUnderWine())
            GTEST_SKIP() << "replaces the user's diagnostics folder: runs only in a Wine prefix";
        const std::filesystem::path root = LocalApplicationDataFolder();
        ASSERT_FALSE(root.empty());
        folder = root / "Ostrevik";
        Remove();
    }
    void TearDown() override { Remove(); }

    void Remove()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path folder;
};

TEST_F(DiagnosticsFolder, DebugIniSelectsTheOutputsOfEveryProcess)
{
    for (const FilesCase& files_case : FILES_CASES)
    {
        SCOPED_TRACE(files_case.name);
        Remove();
        if (files_case.debug_ini)
        {
            ASSERT_TRUE(std::filesystem::create_directory(folder));
            WriteWholeFile((folder / "Debug.ini").string(), *files_case.debug_ini);
        }
        if (files_case.log_before)
            WriteWholeFile((folder / "Log.txt").string(), *files_case.log_before);

        for (const std::string& message : files_case.messages)
        {
            SCOPED_TRACE(message);
            const HelperRun run = RunHelper(WRITER, {message});
            ASSERT_TRUE(run.started);
            EXPECT_EQ(run.exit_code, 0u);
            const std::string console =
                Replaced(Replaced(files_case.console, "{settings}", (folder / "Debug.ini").string()), "{message}",
                         message);
            EXPECT_EQ(run.debug_output, console);
        }

        EXPECT_EQ(ReadWholeFile((folder / "Log.txt").string()), files_case.log_after);
        EXPECT_EQ(std::filesystem::exists(folder), files_case.debug_ini.has_value());
    }
}
}
