/*
 * Gives the test program a temporary data root whose settings file sets ImageProcessing to 1, and
 * sends the debug console to a file in it. SetUp runs before the first test and TearDown removes
 * the folder after the last. CountConsoleLines reads the file from its start at each call.
 */
#include "DebugConsoleCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace
{
// Set up before the first engine message, because the module log reads its
// settings once, when it is created.
class DebugConsoleEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "engine-tests-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        std::filesystem::create_directories(folder_ / "Ostrevik");
        std::ofstream(folder_ / "Ostrevik" / "Debug.ini") << "[Modules]\nImageProcessing=1\n";
        setenv("XDG_DATA_HOME", folder_.c_str(), 1);
        setenv("OSTREVIK_DEBUG_CONSOLE", ConsolePath().c_str(), 1);
    }

    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    static std::string ConsolePath()
    {
        return (folder_ / "console.txt").string();
    }

private:
    static std::filesystem::path folder_;
};

std::filesystem::path DebugConsoleEnvironment::folder_;

// The initialiser registers the environment before main runs the tests. GoogleTest takes ownership
// of the object, so it must not be deleted here.
const ::testing::Environment* const registeredEnvironment =
    ::testing::AddGlobalTestEnvironment(new DebugConsoleEnvironment);
}

int CountConsoleLines(const std::string& text)
{
    std::ifstream console(DebugConsoleEnvironment::ConsolePath());
    int count = 0;
    // A console file that does not exist yet gives a count of 0.
    for (std::string line; std::getline(console, line);)
        count += line == text ? 1 : 0;
    return count;
}
