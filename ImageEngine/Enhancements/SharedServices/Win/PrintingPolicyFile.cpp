/*
 * Keeps one log file handle from construction to destruction and appends each text through it. An
 * object whose file did not open stays usable: it prints nothing and returns false.
 */
#include "PrintingPolicyFile.h"

#include "CheckSite.h"
#include "DistributiveNavigator.h"
#include "FailureReportLogger.h"

#include <cstring>

namespace
{
constexpr char UNIT_FILE[] = "ImageEngine/Enhancements/SharedServices/Win/PrintingPolicyFile.cpp";
}

// The composed path is opened at once, before anything can replace it, and
// whatever its length: a copy cut to a fixed size would open another file.
PrintingPolicyFile::PrintingPolicyFile()
{
    try
    {
        file_handle = platform::OpenLogFile(DistributiveNavigator::PathToLogFile());
    }
    catch (...)
    {
        // The handle keeps its initial 0 here, so the check below fails and the object counts as
        // disabled.
        FailureReportLogger()->Print("DistributiveNavigator threw!");
    }
    PASSES_CHECK(CheckLastError, IsValid(), "IsValid()", UNIT_FILE, 0);
}

PrintingPolicyFile::~PrintingPolicyFile()
{
    if (PASSES_CHECK(NamedCheck("Invariant"), IsValid(), "IsValid()", UNIT_FILE, 0))
        platform::CloseFile(file_handle);
}

bool PrintingPolicyFile::Print(const char* text)
{
    // Tested ahead of the enabled bit, so a bad handle is checked even while file output is
    // switched off.
    if (!PASSES_CHECK(NamedCheck("Invariant"), IsValid(), "IsValid()", UNIT_FILE, 0))
        return false;
    if (!IsEnabled() || text == nullptr)
        return false;
    const std::int64_t moved_file_pointer = platform::SeekToFileEnd(file_handle);
    if (!PASSES_CHECK(CheckLastError, moved_file_pointer != platform::SEEK_FAILED,
                      "(((DWORD)-1) != moved_file_pointer)", UNIT_FILE, 0))
        return false;
    // The terminating zero is not counted and so does not reach the file.
    const unsigned long bytes_available = static_cast<unsigned long>(std::strlen(text));
    unsigned long bytes_written = 0;
    const bool file_written_ok = platform::WriteToFile(file_handle, text, bytes_available, &bytes_written);
    if (!PASSES_CHECK(CheckLastError, file_written_ok, "file_written_ok", UNIT_FILE, 0))
        return false;
    // A write may succeed and still store fewer bytes; that counts as a failure.
    return PASSES_CHECK(CheckBool, bytes_written == bytes_available, "(bytes_written == bytes_available)", UNIT_FILE,
                        0);
}
