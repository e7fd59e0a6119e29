// Runs the adaptive engines of a scope on one instruction set, restoring the
// previous choice at the end; for tests and benchmarks that compare them.
#ifndef TESTS_SUPPORT_SCOPED_INSTRUCTION_SET_H
#define TESTS_SUPPORT_SCOPED_INSTRUCTION_SET_H

#include "InstructionSet.h"

#include <utility>
#include <vector>

namespace adaptivetest
{
class ScopedInstructionSet
{
public:
    explicit ScopedInstructionSet(adaptive::InstructionSet set) : m_previous(adaptive::ActiveInstructionSet())
    {
        adaptive::SelectInstructionSet(set);
    }
    ~ScopedInstructionSet() { adaptive::SelectInstructionSet(m_previous); }
    ScopedInstructionSet(const ScopedInstructionSet&) = delete;
    ScopedInstructionSet& operator=(const ScopedInstructionSet&) = delete;

private:
    adaptive::InstructionSet m_previous;
};

// The instruction sets this processor runs, with their names.
inline std::vector<std::pair<adaptive::InstructionSet, const char*>> AvailableInstructionSets()
{
    std::vector<std::pair<adaptive::InstructionSet, const char*>> sets;
    for (const auto& set : {std::make_pair(adaptive::InstructionSet::Portable, "portable"),
                            std::make_pair(adaptive::InstructionSet::Avx2, "AVX2")})
        if (adaptive::IsInstructionSetAvailable(set.first))
            sets.push_back(set);
    return sets;
}
}

#endif
