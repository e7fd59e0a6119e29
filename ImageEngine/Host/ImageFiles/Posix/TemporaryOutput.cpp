#include "TemporaryOutput.h"

#include "ImageFile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace imagefiles
{
namespace
{
// Several saves may run at once, each in a slot of its own that a signal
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
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slot states");

std::string ErrorText(int error)
{
    return std::strerror(error);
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

TemporaryOutput::TemporaryOutput(const std::string& target) : m_target(target)
{
    std::vector<char> name(target.begin(), target.end());
    const char suffix[] = ".partial-XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0)
        throw ImageFileError("cannot create a file in its folder: " + ErrorText(errno));
    m_path = name.data();
    m_slot = ClaimSlot(m_path);
    // mkstemp makes the file private; the output gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    close(descriptor);
}

TemporaryOutput::~TemporaryOutput()
{
    ReleaseSlot(m_slot);
    if (!m_committed)
        unlink(m_path.c_str());
}

void TemporaryOutput::Commit()
{
    if (std::rename(m_path.c_str(), m_target.c_str()) != 0)
        throw ImageFileError("cannot put the finished file in place: " + ErrorText(errno));
    m_committed = true;
    ReleaseSlot(m_slot);
    m_slot = -1;
}

void RemovePendingTemporaryFile()
{
    for (PendingSlot& slot : g_slots)
        if (slot.state == SLOT_PENDING)
            unlink(slot.path);
}
}
