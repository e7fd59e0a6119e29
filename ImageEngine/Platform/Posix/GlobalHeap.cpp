#include "GlobalHeap.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

namespace platform
{
namespace
{
const std::uintptr_t HUGE_PAGE_BYTES = std::uintptr_t{2} << 20;
}

void* AllocateGlobalBlock(std::size_t size)
{
    // An empty image still owns a block.
    void* block = std::calloc(1, size == 0 ? 1 : size);
    // Image buffers are written whole right away; in huge pages that costs a
    // few hundred page faults instead of one for every 4 KiB.
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
    const std::uintptr_t end = (start + size) & ~(HUGE_PAGE_BYTES - 1);
    if (block && end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    return block;
}

void ReleaseGlobalBlock(void* block)
{
    std::free(block);
}
}
