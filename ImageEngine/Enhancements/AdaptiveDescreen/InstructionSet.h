// The instruction set the adaptive engine's row loops run on. Each loop has
// one source, compiled once per set; the loops are exact integer sums and
// IEEE float steps without fused operations, so every set gives the same
// bytes. The widest set the processor has is the default; tests and
// benchmarks switch between them to compare.
#ifndef ADAPTIVE_DESCREEN_INSTRUCTION_SET_H
#define ADAPTIVE_DESCREEN_INSTRUCTION_SET_H

namespace adaptive
{
enum class InstructionSet
{
    Portable,
    Avx2
};

bool IsInstructionSetAvailable(InstructionSet set);

// The set that later rows of every engine of the process run on.
InstructionSet ActiveInstructionSet();

// Returns false, changing nothing, when the set cannot run here.
bool SelectInstructionSet(InstructionSet set);
}

// A function marked with one of these has every call within it inlined, so
// that the loops it reaches are compiled for its set. 32-bit builds keep the
// portable loops: their stack is not aligned for AVX2's spills.
#define ADAPTIVE_PORTABLE_LOOPS __attribute__((flatten))
#if defined(__x86_64__)
#define ADAPTIVE_HAS_AVX2_LOOPS 1
#define ADAPTIVE_AVX2_LOOPS __attribute__((target("avx2"), flatten))
#endif

#endif
