// Real files in a scratch folder and environment variables set for one test.
#ifndef DIAGNOSTICS_TEST_SUPPORT_H
#define DIAGNOSTICS_TEST_SUPPORT_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace diagnostics_test
{
// Sets or unsets one environment variable for the lifetime of the object. Objects for the same
// variable must end in reverse order of creation, as locals do, or an older value would overwrite
// a newer one.
class ScopedVariable
{
public:
    // A null value unsets the variable; the old state comes back at the end.
    ScopedVariable(const char* name, const char* value) : name(name)
    {
        // The old value is copied before Set runs, because the pointer from getenv may become
        // invalid once the variable changes.
        if (const char* old = std::getenv(name))
            previous = old;
        Set(value);
    }
    ~ScopedVariable() { Set(previous ? previous->c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void Set(const char* value)
    {
        if (value == nullptr)
            ::unsetenv(name.c_str());
        else
            ::setenv(name.c_str(), value, 1);
    }

    std::string name;
    // Empty when the variable was unset before, which is a different state from being set to an
    // empty string.
    std::optional<std::string> previous;
};

class ScratchFolder
{
public:
    ScratchFolder()
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable string and not a
        // literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "diagnostics-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder()
    {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string operator/(const std::string& name) const { return path + "/" + name; }
    const std::string& Path() const { return path; }

private:
    std::string path;
};

inline std::string ReadWholeFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, so callers that must tell the two
    // apart need LogExists or a similar check.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void WriteWholeFile(const std::string& path, const std::string& content)
{
    // The temporary stream truncates an existing file and is closed at the end of the statement,
    // so the content can be read straight afterwards.
    std::ofstream(path, std::ios::binary) << content;
}

// A data root holding the folder "Ostrevik", with the debug console captured
// in a file beside it.
class DiagnosticsRoot
{
public:
    explicit DiagnosticsRoot(bool with_folder = true)
        : data_home("XDG_DATA_HOME", scratch.Path().c_str()),
          console_capture("OSTREVIK_DEBUG_CONSOLE", (scratch / "console.txt").c_str())
    {
        if (with_folder)
            std::filesystem::create_directory(scratch / "Ostrevik");
    }

    std::string SettingsPath() const { return scratch / "Ostrevik/Debug.ini"; }
    std::string LogPath() const { return scratch / "Ostrevik/Log.txt"; }
    void WriteSettings(const std::string& content) const { WriteWholeFile(SettingsPath(), content); }
    std::string Console() const { return ReadWholeFile(scratch / "console.txt"); }
    std::string Log() const { return ReadWholeFile(LogPath()); }
    bool LogExists() const { return std::filesystem::exists(LogPath()); }
    const ScratchFolder& Folder() const { return scratch; }

private:
    // The order of these members matters: scratch must exist before the two variables take their
    // values from it. On destruction the variables are restored first and the folder is removed
    // last.
    ScratchFolder scratch;
    ScopedVariable data_home;
    ScopedVariable console_capture;
};
}

#endif
