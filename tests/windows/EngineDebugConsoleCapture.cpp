// The Windows form of the engine tests' debug console capture: a data root of
// the run's own whose "Debug.ini" sends the module log to the debug console,
// which is recorded from the first message on.
#include "DebugConsoleCapture.h"
#include "WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <sstream>

namespace
{
// Set up before the first engine message, because the module log reads its
// settings once, when it is created.
class DebugConsoleEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        folder = std::make_unique<windows_test::ScratchFolder>();
        ASSERT_FALSE(folder->Path().empty());
        ASSERT_TRUE(::CreateDirectoryA((*folder / "Ostrevik").c_str(), nullptr));
        windows_test::WriteWholeFile(*folder / "Ostrevik\\Debug.ini", "[Modules]\r\nImageProcessing=1\r\n");
        data_root = std::make_unique<windows_test::ScopedDataRoot>(folder->Path());
        ASSERT_TRUE(data_root->Active());
        recording = std::make_unique<windows_test::DebugConsoleRecording>();
    }

    void TearDown() override
    {
        recording.reset();
        data_root.reset();
        folder.reset();
    }

    static std::string Console() { return recording ? recording->Text() : std::string(); }

private:
    static std::unique_ptr<windows_test::ScratchFolder> folder;
    static std::unique_ptr<windows_test::ScopedDataRoot> data_root;
    static std::unique_ptr<windows_test::DebugConsoleRecording> recording;
};

std::unique_ptr<windows_test::ScratchFolder> DebugConsoleEnvironment::folder;
std::unique_ptr<windows_test::ScopedDataRoot> DebugConsoleEnvironment::data_root;
std::unique_ptr<windows_test::DebugConsoleRecording> DebugConsoleEnvironment::recording;

const ::testing::Environment* const registeredEnvironment =
    ::testing::AddGlobalTestEnvironment(new DebugConsoleEnvironment);
}

int CountConsoleLines(const std::string& text)
{
    std::istringstream console(DebugConsoleEnvironment::Console());
    int count = 0;
    for (std::string line; std::getline(console, line);)
        count += line == text ? 1 : 0;
    return count;
}
