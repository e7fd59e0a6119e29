// MemoryChunk<Policy, T>: owns one heap block of T, allocated and freed by its
// policy. Every state change is checked; a failed check is reported and gives
// false, nothing throws.
//
// A policy offers bool Deallocate(void* block) and, when chunks of it are
// created rather than attached, void* Allocate(std::size_t bytes).
#ifndef SHARED_SERVICES_MEMORY_CHUNKS_H
#define SHARED_SERVICES_MEMORY_CHUNKS_H

#include "CheckSite.h"
#include "ShellFolders.h"

#include <cstddef>
#include <cstdlib>

namespace memory_chunks
{
constexpr char UNIT_FILE[] = "ImageEngine/Enhancements/SharedServices/Win/MemoryChunks.h";
}

// The process heap.
class MemoryPolicyMalloc
{
public:
    void* Allocate(std::size_t bytes) { return std::malloc(bytes); }
    bool Deallocate(void* block)
    {
        std::free(block);
        return true;
    }
};

// The shell's task allocator, owner of the item id lists the shell hands out;
// its blocks come from the shell and are handed over with AttachRaw.
class MemoryPolicyIMalloc
{
public:
    MemoryPolicyIMalloc()
    {
        PASSES_CHECK(CheckHResult, platform::GetShellAllocator(&shell_malloc), "::SHGetMalloc( &shell_malloc )",
                     memory_chunks::UNIT_FILE, 1);
    }
    ~MemoryPolicyIMalloc()
    {
        if (shell_malloc != nullptr)
            platform::ReleaseShellAllocator(shell_malloc);
    }
    MemoryPolicyIMalloc(const MemoryPolicyIMalloc&) = delete;
    MemoryPolicyIMalloc& operator=(const MemoryPolicyIMalloc&) = delete;

    // Without the allocator (its failure was reported) no block can be freed.
    bool Deallocate(void* block)
    {
        if (shell_malloc == nullptr)
            return false;
        platform::FreeWithShellAllocator(shell_malloc, block);
        return true;
    }

private:
    platform::ShellAllocator* shell_malloc = nullptr;
};

template <typename Policy, typename T>
class MemoryChunk : private Policy
{
public:
    MemoryChunk() = default;
    ~MemoryChunk() { Destroy(); }
    MemoryChunk(const MemoryChunk&) = delete;
    MemoryChunk& operator=(const MemoryChunk&) = delete;

    // A fresh, uninitialised block of count elements; the old block is freed
    // first, never reused.
    bool Create(unsigned int count)
    {
        if (!PASSES_CHECK(CheckBool, Destroy(), "Destroy()", memory_chunks::UNIT_FILE, 1))
            return false;
        raw_pointer = static_cast<T*>(this->Allocate(static_cast<std::size_t>(count) * sizeof(T)));
        return PASSES_CHECK(CheckBool, IsValid(), "IsValid()", memory_chunks::UNIT_FILE, 1);
    }

    bool Destroy()
    {
        if (IsValid() &&
            !PASSES_CHECK(CheckBool, this->Deallocate(raw_pointer), "Deallocate( raw_pointer )",
                          memory_chunks::UNIT_FILE, 1))
            return false;
        raw_pointer = nullptr;
        return PASSES_CHECK(CheckBool, !IsValid(), "!IsValid()", memory_chunks::UNIT_FILE, 1);
    }

    // Frees the current block and takes ownership of raw.
    bool AttachRaw(void* raw)
    {
        if (!PASSES_CHECK(CheckBool, Destroy(), "Destroy()", memory_chunks::UNIT_FILE, 1))
            return false;
        raw_pointer = static_cast<T*>(raw);
        return PASSES_CHECK(CheckBool, IsValid(), "IsValid()", memory_chunks::UNIT_FILE, 1);
    }

    bool IsValid() const { return raw_pointer != nullptr; }
    T* Get() const { return raw_pointer; }

private:
    T* raw_pointer = nullptr;
};

#endif
