/*
 * Keeps one process-wide watch that numbers allocations, refuses a chosen one and remembers which
 * blocks are held. The allocator asks AdmitAllocation first and reports the block through
 * NoteAllocated; the results stay readable after StopWatch until the next StartWatch.
 */
#include "AllocationFaults.h"

namespace allocation_faults
{
namespace
{
// Fixed tables: the allocator's bookkeeping must not allocate.
const int CAPACITY = 256;

struct Watch
{
    bool active;
    int fail_at;
    int count;
    std::size_t sizes[CAPACITY];
    void* held[CAPACITY];
};

Watch g_watch;
}

void StartWatch(int fail_at)
{
    g_watch = Watch{};
    g_watch.active = true;
    g_watch.fail_at = fail_at;
}

void StopWatch()
{
    g_watch.active = false;
}

int AllocationCount()
{
    return g_watch.count;
}

std::size_t AllocationSize(int index)
{
    // Numbers past the table are counted but have no stored size, hence 0.
    return index >= 0 && index < g_watch.count && index < CAPACITY ? g_watch.sizes[index] : 0;
}

int BlocksStillHeld()
{
    int held = 0;
    for (void* block : g_watch.held)
        held += block != nullptr;
    return held;
}

bool AdmitAllocation(std::size_t size)
{
    if (!g_watch.active)
        return true;
    // A refused allocation takes a number too.
    const int number = g_watch.count++;
    if (number < CAPACITY)
        g_watch.sizes[number] = size;
    return number != g_watch.fail_at;
}

void NoteAllocated(void* block)
{
    if (!g_watch.active || block == nullptr)
        return;
    for (void*& slot : g_watch.held)
        if (slot == nullptr)
        {
            slot = block;
            return;
        }
}

// Works after StopWatch as well, so a block of the watch freed later no longer counts as held.
void NoteReleased(void* block)
{
    for (void*& slot : g_watch.held)
        if (slot == block && block != nullptr)
            slot = nullptr;
}
}
