// Linked into the fault-injecting plug-in with --wrap for calloc, free, new[]
// and delete[]: the plug-in's own calls land here, those of every other
// module of the process do not.
#include "AllocationFaults.h"

#include <cstdlib>
#include <new>

extern "C"
{
void* __real_calloc(std::size_t count, std::size_t size);
void __real_free(void* block);
void* __real__Znam(std::size_t size);
void __real__ZdaPv(void* block);

void* __wrap_calloc(std::size_t count, std::size_t size)
{
    if (!allocation_faults::AdmitAllocation(count * size))
        return nullptr;
    void* block = __real_calloc(count, size);
    allocation_faults::NoteAllocated(block);
    return block;
}

void __wrap_free(void* block)
{
    allocation_faults::NoteReleased(block);
    __real_free(block);
}

void* __wrap__Znam(std::size_t size)
{
    if (!allocation_faults::AdmitAllocation(size))
        throw std::bad_alloc();
    void* block = __real__Znam(size);
    allocation_faults::NoteAllocated(block);
    return block;
}

void __wrap__ZdaPv(void* block)
{
    allocation_faults::NoteReleased(block);
    __real__ZdaPv(block);
}
}
