#include "TemporaryOutput.h"

#include "ImageFile.h"
#include "SystemText.h"

#include <windows.h>

#include <cstring>

namespace imagefiles
{
namespace
{
// Only one save runs at a time: the host runs scripts on one thread.
char g_pending_path[4096];
volatile LONG g_pending = 0;

std::string LastErrorText()
{
    const unsigned int code = platform::LastErrorCode();
    char message[1024];
    std::string text = platform::FormatSystemErrorText(code, message, sizeof message) ? message
                                                                                      : "error " + std::to_string(code);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

void SetPending(const std::string& path)
{
    if (path.size() >= sizeof g_pending_path)
        return;
    g_pending = 0;
    std::memcpy(g_pending_path, path.c_str(), path.size() + 1);
    g_pending = 1;
}
}

// The name is new when the system creates the file: an existing one, whoever
// made it, is never opened.
TemporaryOutput::TemporaryOutput(const std::string& target) : m_target(target)
{
    static unsigned int attempt = 0;
    for (;;)
    {
        const std::string name = target + ".partial-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                 std::to_string(++attempt);
        HANDLE file = ::CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
        {
            ::CloseHandle(file);
            m_path = name;
            SetPending(m_path);
            return;
        }
        if (::GetLastError() != ERROR_FILE_EXISTS)
            throw ImageFileError("cannot create a file in its folder: " + LastErrorText());
    }
}

TemporaryOutput::~TemporaryOutput()
{
    g_pending = 0;
    if (!m_committed)
        ::DeleteFileA(m_path.c_str());
}

// Unlike rename on POSIX, moving onto an existing file needs to be asked for.
void TemporaryOutput::Commit()
{
    if (!::MoveFileExA(m_path.c_str(), m_target.c_str(), MOVEFILE_REPLACE_EXISTING))
        throw ImageFileError("cannot put the finished file in place: " + LastErrorText());
    m_committed = true;
    g_pending = 0;
}

void RemovePendingTemporaryFile()
{
    if (g_pending)
        ::DeleteFileA(g_pending_path);
}
}
