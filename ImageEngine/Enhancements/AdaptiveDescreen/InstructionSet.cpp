/*
 * Keeps one process-wide choice of instruction set, which starts at the widest available and
 * changes only to a set passing the same check.
 */
#include "InstructionSet.h"

#include <atomic>

namespace adaptive
{
namespace
{
InstructionSet Widest()
{
    return IsInstructionSetAvailable(InstructionSet::Avx2) ? InstructionSet::Avx2 : InstructionSet::Portable;
}

std::atomic<InstructionSet>& Active()
{
    // Built on first use, so even callers in static constructors find it set.
    static std::atomic<InstructionSet> active(Widest());
    return active;
}
}

bool IsInstructionSetAvailable(InstructionSet set)
{
    switch (set)
    {
    case InstructionSet::Portable:
        return true;
    case InstructionSet::Avx2:
#if defined(ADAPTIVE_HAS_AVX2_LOOPS)
        // Needed before the query below in case static constructors get here first.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    return false;
}

InstructionSet ActiveInstructionSet()
{
    // Relaxed order suffices, as the value publishes no other data.
    return Active().load(std::memory_order_relaxed);
}

bool SelectInstructionSet(InstructionSet set)
{
    if (!IsInstructionSetAvailable(set))
        return false;
    Active().store(set, std::memory_order_relaxed);
    return true;
}
}
