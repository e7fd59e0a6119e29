/*
 * Starts a helper program as a debugged process and gathers its debug output and exit code. The
 * debug loop must run on the thread that created the process, since Windows delivers debug events
 * only there, and it has to reach the exit event before the final wait can succeed.
 */
#include "HelperProcess.h"

#include <windows.h>

namespace
{
// Keeps the trailing backslash, so a file name can follow directly: "C:\t\a.exe" gives "C:\t\".
std::string FolderOfThisExecutable()
{
    char path[MAX_PATH] = "";
    const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

// Reads the text out of the helper's memory, which stays put while the helper is stopped at the
// event. Wide strings and failed reads give an empty text.
std::string DebugStringOf(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info)
{
    if (info.fUnicode || info.nDebugStringLength == 0)
        return {};
    std::string text(info.nDebugStringLength, '\0');
    SIZE_T read = 0;
    if (!::ReadProcessMemory(process, info.lpDebugStringData, text.data(), text.size(), &read))
        return {};
    text.resize(read);
    // The length counts the terminating NUL.
    if (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

// Serves the helper's debug events until it exits. Only the loader's first
// breakpoint is the debugger's; every other exception goes back to the
// helper as if no debugger were there.
void DebugUntilExit(HANDLE process, HelperRun& run)
{
    bool initial_breakpoint_seen = false;
    for (;;)
    {
        DEBUG_EVENT event{};
        if (!::WaitForDebugEvent(&event, INFINITE))
            return;
        DWORD continuation = DBG_CONTINUE;
        switch (event.dwDebugEventCode)
        {
        case CREATE_PROCESS_DEBUG_EVENT:
            // The debugger owns the file handles that come with process and DLL load events and
            // has to close them.
            if (event.u.CreateProcessInfo.hFile != nullptr)
                ::CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile != nullptr)
                ::CloseHandle(event.u.LoadDll.hFile);
            break;
        case OUTPUT_DEBUG_STRING_EVENT:
            run.debug_output += DebugStringOf(process, event.u.DebugString);
            break;
        case EXCEPTION_DEBUG_EVENT:
            if (!initial_breakpoint_seen && event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT)
                initial_breakpoint_seen = true;
            else
                continuation = DBG_EXCEPTION_NOT_HANDLED;
            break;
        default:
            break;
        }
        ::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continuation);
        // Tested only after the event was continued; otherwise the helper would stay suspended and
        // never finish exiting.
        if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT)
            return;
    }
}
}

HelperRun RunHelper(const std::string& program, const std::vector<std::string>& arguments)
{
    HelperRun run;
    // The quotes let the folder hold blanks; the arguments are appended bare.
    std::string command_line = "\"" + FolderOfThisExecutable() + program + "\"";
    for (const std::string& argument : arguments)
        command_line += " " + argument;

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The flag leaves processes started by the helper undebugged, so the loop sees events of one
    // process only.
    run.started = ::CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS,
                                   nullptr, nullptr, &startup, &process) != FALSE;
    if (!run.started)
        return run;

    DebugUntilExit(process.hProcess, run);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exit_code = 0;
    ::GetExitCodeProcess(process.hProcess, &exit_code);
    run.exit_code = exit_code;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return run;
}

bool RunningUnderWine()
{
    // Wine's ntdll exports this function and the Windows one does not. The handle adds no
    // reference, so nothing is freed.
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
