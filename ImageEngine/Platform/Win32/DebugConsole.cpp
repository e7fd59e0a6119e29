/*
 * Routes text by an environment variable that is read afresh for each write. ConsoleTarget tells
 * an unset variable from an empty one for both the writer and KeepDebugConsoleQuiet, so an empty
 * value counts as a choice already made and is left alone.
 */
#include "DebugConsole.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace
{
const char CONSOLE_VARIABLE[] = "OSTREVIK_DEBUG_CONSOLE";

// The variable's value; false when it is not set.
bool ConsoleTarget(std::vector<char>& value)
{
    ::SetLastError(ERROR_SUCCESS);
    // The last error is cleared beforehand because a leftover ERROR_ENVVAR_NOT_FOUND would make an
    // empty value look unset. The count includes the NUL: a value of four characters needs 5, and
    // the second call then returns 4.
    const DWORD needed = ::GetEnvironmentVariableA(CONSOLE_VARIABLE, nullptr, 0);
    if (needed == 0)
    {
        // An empty value reports 0 too, without a missing-variable error.
        value.assign(1, '\0');
        return ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    }
    value.assign(needed, '\0');
    return ::GetEnvironmentVariableA(CONSOLE_VARIABLE, value.data(), needed) < needed;
}

void AppendToFile(const char* path, const char* text)
{
    // Append access without general write access puts the bytes at the file's end, so no seek is
    // needed.
    HANDLE file = ::CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    ::WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    ::CloseHandle(file);
}
}

namespace platform
{
void WriteToDebugConsole(const char* text)
{
    if (text == nullptr)
        return;
    // Callers report the last error of their own calls after writing here.
    const DWORD last_error = ::GetLastError();
    std::vector<char> target;
    if (!ConsoleTarget(target))
        ::OutputDebugStringA(text);
    else if (target[0] != '\0')
        AppendToFile(target.data(), text);
    ::SetLastError(last_error);
}

void KeepDebugConsoleQuiet()
{
    std::vector<char> target;
    if (!ConsoleTarget(target))
        ::SetEnvironmentVariableA(CONSOLE_VARIABLE, "");
}

// A null path removes the variable, which sends the text back to the debugger.
void SendDebugConsoleTo(const char* path)
{
    ::SetEnvironmentVariableA(CONSOLE_VARIABLE, path);
}
}
