/*
 * Keeps one kernel choice for the whole process in an atomic, which starts as AVX2 where the
 * processor reports it and as the portable build otherwise. A selection is stored only after its
 * availability check passes. FastKernelsOf then maps a choice to its function table.
 */
#include "EngineKernels.h"

#include <atomic>

namespace
{
EngineKernel fastestAvailable()
{
    return IsEngineKernelAvailable(EngineKernel::Avx2) ? EngineKernel::Avx2 : EngineKernel::Portable;
}

std::atomic<EngineKernel>& activeKernel()
{
    // Function-local static, so the processor is probed once, on first use.
    static std::atomic<EngineKernel> kernel(fastestAvailable());
    return kernel;
}
}

bool IsEngineKernelAvailable(EngineKernel kernel)
{
    switch (kernel)
    {
    case EngineKernel::StageByStage:
    case EngineKernel::Portable:
        return true;
    case EngineKernel::Avx2:
#if defined(ZET_DESCREEN_HAS_AVX2_KERNEL)
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    return false;
}

EngineKernel ActiveEngineKernel()
{
    return activeKernel().load(std::memory_order_relaxed);
}

bool SelectEngineKernel(EngineKernel kernel)
{
    if (!IsEngineKernelAvailable(kernel))
        return false;
    activeKernel().store(kernel, std::memory_order_relaxed);
    return true;
}

const FastKernels* FastKernelsOf(EngineKernel kernel)
{
    switch (kernel)
    {
    case EngineKernel::StageByStage:
        return nullptr;
    case EngineKernel::Portable:
        return &fast_line_portable::KERNELS;
    case EngineKernel::Avx2:
#if defined(ZET_DESCREEN_HAS_AVX2_KERNEL)
        return &fast_line_avx2::KERNELS;
#else
        // Without an AVX2 build the answer is null, as for the stage-by-stage procedure.
        break;
#endif
    }
    return nullptr;
}
