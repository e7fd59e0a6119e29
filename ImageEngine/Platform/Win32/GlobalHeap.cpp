#include "GlobalHeap.h"

#include <windows.h>

namespace platform
{
// A fixed block's handle is its address, so no locking is ever needed.
void* AllocateGlobalBlock(std::size_t size)
{
    return ::GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size);
}

void ReleaseGlobalBlock(void* block)
{
    if (block != nullptr)
        ::GlobalFree(block);
}
}
