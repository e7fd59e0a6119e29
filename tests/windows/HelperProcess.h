// Runs the helper programs that are built beside the Windows tests, each as a
// second process, and reads its debug console as a debugger does.
#ifndef TESTS_WINDOWS_HELPER_PROCESS_H
#define TESTS_WINDOWS_HELPER_PROCESS_H

#include <string>
#include <vector>

struct HelperRun
{
    bool started = false;
    unsigned long exit_code = 0;
    // Every text the helper passed to OutputDebugStringA, in order and
    // joined, as an attached debugger receives them.
    std::string debug_output;
};

// Runs program (a file name in the test executable's folder) with the
// arguments, which must hold no blank or quote, as a debugged process, and
// waits for it to end.
HelperRun RunHelper(const std::string& program, const std::vector<std::string>& arguments);

bool RunningUnderWine();

#endif
