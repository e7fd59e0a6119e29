// The printing policy that appends text to the log file "Log.txt" (Modules
// bit 2). The file is opened, and created when its folder exists, at
// construction and kept open until destruction; every text is written at the
// file's end, so writers that share the file append after each other.
#ifndef SHARED_SERVICES_PRINTING_POLICY_FILE_H
#define SHARED_SERVICES_PRINTING_POLICY_FILE_H

#include "LogFile.h"

class PrintingPolicyFile
{
public:
    PrintingPolicyFile();
    ~PrintingPolicyFile();
    PrintingPolicyFile(const PrintingPolicyFile&) = delete;
    PrintingPolicyFile& operator=(const PrintingPolicyFile&) = delete;

    bool Print(const char* text);
    bool IsValid() const { return file_handle != 0 && file_handle != platform::INVALID_FILE_HANDLE; }
    bool IsEnabled() const { return IsValid() && enabled; }
    void ApplyModes(unsigned int modes) { enabled = (modes & 2u) == 2u; }

private:
    platform::FileHandle file_handle = 0;
    bool enabled = true;
};

#endif
