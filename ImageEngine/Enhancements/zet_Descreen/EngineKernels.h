// Which line procedure Apply runs: the stage-by-stage one, which calls the
// protected stages for every pixel, or the fast kernel built for an
// instruction set. All give the same bytes and the same engine state; the
// fastest available one is the default, and tests and benchmarks switch
// between them to compare.
#ifndef ZET_DESCREEN_ENGINE_KERNELS_H
#define ZET_DESCREEN_ENGINE_KERNELS_H

#include "FastLine.h"

enum class EngineKernel
{
    StageByStage,
    Portable,
    Avx2
};

bool IsEngineKernelAvailable(EngineKernel kernel);

// The kernel that later Apply calls run, on every engine of the process.
EngineKernel ActiveEngineKernel();

// Returns false, changing nothing, when the kernel cannot run here.
bool SelectEngineKernel(EngineKernel kernel);

// The fast kernels of a choice; null for the stage-by-stage procedure.
const FastKernels* FastKernelsOf(EngineKernel kernel);

#endif
