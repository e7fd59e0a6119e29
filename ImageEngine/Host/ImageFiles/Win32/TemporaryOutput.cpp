#include "TemporaryOutput.h"

#include "ImageFile.h"
#include "SystemText.h"

#include <windows.h>

#include <atomic>
#include <cstring>

namespace imagefiles
{
namespace
{
// Several saves may run at once, each in a slot of its own that the console
// handler can read: free, being filled, or naming a file to remove.
enum SlotState
{
    SLOT_FREE,
    SLOT_FILLING,
    SLOT_PENDING
};
const int SLOT_COUNT = 64;
struct PendingSlot
{
    std::atomic<int> state{SLOT_FREE};
    char path[4096];
};
PendingSlot g_slots[SLOT_COUNT];
std::atomic<unsigned int> g_attempt{0};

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

// A save without a free slot still works; only an abrupt exit leaves its file.
int ClaimSlot(const std::string& path)
{
    if (path.size() >= sizeof g_slots[0].path)
        return -1;
    for (int i = 0; i < SLOT_COUNT; ++i)
    {
        int expected = SLOT_FREE;
        if (g_slots[i].state.compare_exchange_strong(expected, SLOT_FILLING))
        {
            std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
            g_slots[i].state = SLOT_PENDING;
            return i;
        }
    }
    return -1;
}

void ReleaseSlot(int slot)
{
    if (slot >= 0)
        g_slots[slot].state = SLOT_FREE;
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
            m_slot = ClaimSlot(m_path);
            return;
        }
        if (::GetLastError() != ERROR_FILE_EXISTS)
            throw ImageFileError("cannot create a file in its folder: " + LastErrorText());
    }
}

TemporaryOutput::~TemporaryOutput()
{
    ReleaseSlot(m_slot);
    if (!m_committed)
        ::DeleteFileA(m_path.c_str());
}

// Unlike rename on POSIX, moving onto an existing file needs to be asked for.
void TemporaryOutput::Commit()
{
    if (!::MoveFileExA(m_path.c_str(), m_target.c_str(), MOVEFILE_REPLACE_EXISTING))
        throw ImageFileError("cannot put the finished file in place: " + LastErrorText());
    m_committed = true;
    ReleaseSlot(m_slot);
    m_slot = -1;
}

void RemovePendingTemporaryFile()
{
    for (PendingSlot& slot : g_slots)
        if (slot.state == SLOT_PENDING)
            ::DeleteFileA(slot.path);
}
}
