// Fixed, zero-filled blocks of the process's global heap, shared by every
// module of the process: a block may be released by another module than the
// one that allocated it.
#ifndef PLATFORM_GLOBAL_HEAP_H
#define PLATFORM_GLOBAL_HEAP_H

#include <cstddef>

namespace platform
{
// Null when the block cannot be had. A size of 0 still gives a block.
void* AllocateGlobalBlock(std::size_t size);
void ReleaseGlobalBlock(void* block);
}

#endif
