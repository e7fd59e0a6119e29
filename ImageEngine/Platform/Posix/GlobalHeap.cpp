#include "GlobalHeap.h"

#include <cstdlib>

namespace platform
{
void* AllocateGlobalBlock(std::size_t size)
{
    // An empty image still owns a block.
    return std::calloc(1, size == 0 ? 1 : size);
}

void ReleaseGlobalBlock(void* block)
{
    std::free(block);
}
}
