/*
 * A fixed table of path copies that can be walked during an abrupt exit without a lock or the
 * heap. A claim takes a slot from free through filling to pending, a release makes it free again,
 * and the walk visits only pending slots.
 */
#include "PendingOutputSlots.h"

#include <atomic>
#include <cstring>

namespace imagefiles
{
namespace
{
// A slot is free, being filled, or naming a file to remove; only the last is
// safe to read from a handler.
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
static_assert(std::atomic<int>::is_always_lock_free, "the exit handlers read the slot states");
}

int ClaimPendingSlot(const std::string& path)
{
    // The terminator needs room too: 4095 characters fit, 4096 do not.
    if (path.size() >= sizeof g_slots[0].path)
        return -1;
    for (int i = 0; i < SLOT_COUNT; ++i)
    {
        int expected = SLOT_FREE;
        if (g_slots[i].state.compare_exchange_strong(expected, SLOT_FILLING))
        {
            std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
            // Set only once the whole path is copied, or a handler could read half a name.
            g_slots[i].state = SLOT_PENDING;
            return i;
        }
    }
    return -1;
}

void ReleasePendingSlot(int slot)
{
    if (slot >= 0)
        g_slots[slot].state = SLOT_FREE;
}

void ForEachPendingPath(void (*remove)(const char* path))
{
    for (PendingSlot& slot : g_slots)
        if (slot.state == SLOT_PENDING)
            remove(slot.path);
}
}
