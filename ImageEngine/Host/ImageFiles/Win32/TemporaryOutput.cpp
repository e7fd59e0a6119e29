#include "TemporaryOutput.h"

#include "ImageFile.h"
#include "PendingOutputSlots.h"
#include "SystemMessage.h"
#include "SystemText.h"

#include <windows.h>

#include <atomic>

namespace imagefiles
{
namespace
{
std::atomic<unsigned int> g_attempt{0};

void RemoveFile(const char* path)
{
    ::DeleteFileA(path);
}
}

// The name is new when the system creates the file: an existing one, whoever
// made it, is never opened.
TemporaryOutput::TemporaryOutput(const std::string& target) : m_target(target)
{
    for (;;)
    {
        const std::string name = target + ".partial-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                 std::to_string(++g_attempt);
        HANDLE file = ::CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
        {
            ::CloseHandle(file);
            m_path = name;
            m_write_path = name;
            m_slot = ClaimPendingSlot(m_path);
            return;
        }
        if (::GetLastError() != ERROR_FILE_EXISTS)
            throw ImageFileError("cannot create a file in its folder: " + SystemMessage(platform::LastErrorCode()));
    }
}

TemporaryOutput::~TemporaryOutput()
{
    ReleasePendingSlot(m_slot);
    if (!m_committed)
        RemoveFile(m_path.c_str());
}

// Unlike rename on POSIX, moving onto an existing file needs to be asked for.
// The file grows as it is written here.
void TemporaryOutput::Reserve(unsigned long long)
{
}

// The system writes a file's cached bytes on its own schedule here.
void TemporaryOutput::StartWriteBack()
{
}

void TemporaryOutput::Commit()
{
    if (!::MoveFileExA(m_path.c_str(), m_target.c_str(), MOVEFILE_REPLACE_EXISTING))
        throw ImageFileError("cannot put the finished file in place: " + SystemMessage(platform::LastErrorCode()));
    m_committed = true;
    ReleasePendingSlot(m_slot);
    m_slot = -1;
}

void RemovePendingTemporaryFile()
{
    ForEachPendingPath(RemoveFile);
}
}
