// Runs the engines of a scope with one line procedure, restoring the
// previous choice at the end; for tests and benchmarks that compare them.
#ifndef TESTS_SUPPORT_SCOPED_ENGINE_KERNEL_H
#define TESTS_SUPPORT_SCOPED_ENGINE_KERNEL_H

#include "EngineKernels.h"

#include <vector>

class ScopedEngineKernel
{
public:
    explicit ScopedEngineKernel(EngineKernel kernel)
        : m_previous(ActiveEngineKernel()), m_selected(SelectEngineKernel(kernel))
    {
    }
    ~ScopedEngineKernel()
    {
        SelectEngineKernel(m_previous);
    }
    ScopedEngineKernel(const ScopedEngineKernel&) = delete;
    ScopedEngineKernel& operator=(const ScopedEngineKernel&) = delete;

    // False when the kernel cannot run on this processor.
    bool Selected() const
    {
        return m_selected;
    }

private:
    EngineKernel m_previous;
    bool m_selected;
};

// The fast kernels this processor can run.
inline std::vector<EngineKernel> AvailableFastKernels()
{
    std::vector<EngineKernel> kernels;
    for (EngineKernel kernel : {EngineKernel::Portable, EngineKernel::Avx2})
        if (IsEngineKernelAvailable(kernel))
            kernels.push_back(kernel);
    return kernels;
}

inline const char* EngineKernelName(EngineKernel kernel)
{
    switch (kernel)
    {
    case EngineKernel::StageByStage:
        return "StageByStage";
    case EngineKernel::Portable:
        return "Portable";
    case EngineKernel::Avx2:
        return "Avx2";
    }
    return "Unknown";
}

#endif
