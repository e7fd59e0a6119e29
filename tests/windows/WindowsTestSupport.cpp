/*
 * Replaces per-user and process-wide state for the length of a test and puts it back when the
 * guard object is destroyed. The data root fills a volatile registry key and then maps the current
 * user's hive onto it. Debug text arrives through an exception handler, which finds the active
 * recording through one file-wide pointer. Registry keys and scratch folders are named from the
 * process id and a counter. Constructors do not throw on a system failure; it shows as an inactive
 * root or an empty path.
 */
#include "WindowsTestSupport.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace windows_test
{
namespace
{
const char SHELL_FOLDER_KEYS[][80] = {
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
};

bool SetLocalAppData(HKEY root, const char* subkey, const std::string& folder)
{
    HKEY key = nullptr;
    if (::RegCreateKeyExA(root, subkey, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    // The size of a registry string counts its terminating NUL, hence the added 1.
    const LONG result = ::RegSetValueExA(key, "Local AppData", 0, REG_SZ,
                                         reinterpret_cast<const BYTE*>(folder.c_str()),
                                         static_cast<DWORD>(folder.size() + 1));
    ::RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

// The handler gets no context argument, so this pointer tells it where to append; null means
// nothing is recorded.
std::string* current_text = nullptr;

// OutputDebugStringA raises an exception carrying the length and address of its text: "Module "
// comes with length 8 and 7 characters are appended. The search continues, so other handlers still
// see it.
LONG CALLBACK RecordDebugString(EXCEPTION_POINTERS* exception)
{
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    if (record.ExceptionCode == DBG_PRINTEXCEPTION_C && record.NumberParameters >= 2 && current_text != nullptr)
    {
        // The length counts the terminating NUL.
        const ULONG_PTR length = record.ExceptionInformation[0];
        const char* text = reinterpret_cast<const char*>(record.ExceptionInformation[1]);
        if (text != nullptr && length > 0)
            current_text->append(text, length - 1);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// A null value removes the variable from both copies; the C runtime takes an empty value as
// removal.
void SetVariable(const std::string& name, const char* value)
{
    // The C runtime keeps a copy of the environment of its own.
    ::_putenv_s(name.c_str(), value == nullptr ? "" : value);
    ::SetEnvironmentVariableA(name.c_str(), value);
}
}

ScopedDataRoot::ScopedDataRoot(const std::string& folder)
{
    static unsigned int created = 0;
    key_name = "Software\\OstrevikTests\\" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++created);
    HKEY root = nullptr;
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, key_name.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                          nullptr, &root, nullptr) != ERROR_SUCCESS)
        return;
    bool filled = true;
    for (const char* subkey : SHELL_FOLDER_KEYS)
        filled = filled && SetLocalAppData(root, subkey, folder);
    // The mapping comes last, once both values are written, so a half-filled key is never put in
    // place.
    active = filled && ::RegOverridePredefKey(HKEY_CURRENT_USER, root) == ERROR_SUCCESS;
    ::RegCloseKey(root);
}

// The mapping must end first, or the key's name would be looked up inside the key itself.
ScopedDataRoot::~ScopedDataRoot()
{
    ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    ::RegDeleteTreeA(HKEY_CURRENT_USER, key_name.c_str());
}

DebugConsoleRecording::DebugConsoleRecording()
{
    // Set before the handler is registered, so the handler has a target from its first call.
    current_text = &text;
    handler = ::AddVectoredExceptionHandler(1, RecordDebugString);
}

DebugConsoleRecording::~DebugConsoleRecording()
{
    ::RemoveVectoredExceptionHandler(handler);
    // A later recording may have taken the pointer over; only its owner clears it.
    if (current_text == &text)
        current_text = nullptr;
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable(const char* name, const char* value) : name(name)
{
    // Copied before the change, since setting the variable may invalidate the old pointer.
    if (const char* old = std::getenv(name))
        previous = old;
    SetVariable(this->name, value);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
{
    SetVariable(name, previous ? previous->c_str() : nullptr);
}

ScratchFolder::ScratchFolder()
{
    char temporary[MAX_PATH] = "";
    ::GetTempPathA(MAX_PATH, temporary);
    static unsigned int created = 0;
    for (;;)
    {
        std::string candidate = std::string(temporary) + "ostrevik-test-" + std::to_string(::GetCurrentProcessId()) +
                                "-" + std::to_string(++created);
        if (::CreateDirectoryA(candidate.c_str(), nullptr))
        {
            path = candidate;
            return;
        }
        // A folder left under the same name only moves the counter on, from "-1" to "-2"; any
        // other error ends the search with an empty path.
        if (::GetLastError() != ERROR_ALREADY_EXISTS)
            return;
    }
}

ScratchFolder::~ScratchFolder()
{
    if (path.empty())
        return;
    // Taking an error code keeps a file that cannot be removed from throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// A missing file gives no value, an empty one an empty string; binary mode keeps line ends as
// stored.
std::optional<std::string> ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteWholeFile(const std::string& path, const std::string& content)
{
    // The temporary stream closes at the end of this statement, so the content is written out
    // before the function returns.
    std::ofstream(path, std::ios::binary) << content;
}
}
