// What the Windows tests put in place of the real user's settings: a data
// root of their own, the debug console recorded, environment variables and
// scratch folders.
#ifndef TESTS_WINDOWS_WINDOWS_TEST_SUPPORT_H
#define TESTS_WINDOWS_WINDOWS_TEST_SUPPORT_H

#include <optional>
#include <string>

namespace windows_test
{
// While it lives, the shell gives folder as the local application data folder
// of this process (and of no other). It maps the current user's registry
// hive of this process onto a volatile key of its own holding the two shell
// folder values, so everything else read from that hive meanwhile is absent.
class ScopedDataRoot
{
public:
    explicit ScopedDataRoot(const std::string& folder);
    ~ScopedDataRoot();
    ScopedDataRoot(const ScopedDataRoot&) = delete;
    ScopedDataRoot& operator=(const ScopedDataRoot&) = delete;

    bool Active() const { return active; }

private:
    std::string key_name;
    bool active = false;
};

// Records what this process passes to OutputDebugStringA while it lives, as
// an attached debugger would see it. One recording at a time.
class DebugConsoleRecording
{
public:
    DebugConsoleRecording();
    ~DebugConsoleRecording();
    DebugConsoleRecording(const DebugConsoleRecording&) = delete;
    DebugConsoleRecording& operator=(const DebugConsoleRecording&) = delete;

    const std::string& Text() const { return text; }
    void Clear() { text.clear(); }

private:
    void* handler = nullptr;
    std::string text;
};

// Sets (or, with a null value, removes) a variable of this process's
// environment, as both the system and the C runtime see it; the old state
// comes back at the end.
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable(const char* name, const char* value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    std::string name;
    std::optional<std::string> previous;
};

// A new, empty folder under the temporary-files folder, removed with its
// content at the end.
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder's path, without a final backslash.
    const std::string& Path() const { return path; }
    std::string operator/(const std::string& name) const { return path + "\\" + name; }

private:
    std::string path;
};

std::optional<std::string> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& content);
}

#endif
