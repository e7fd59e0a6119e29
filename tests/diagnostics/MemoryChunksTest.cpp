/*
 * Checks when MemoryChunk allocates and frees, by giving it a heap policy that notes its calls.
 * The chunk is handed the policy only as a type, so the notes go to one static HeapCalls object
 * that the tests can read from outside. The fixture clears it before each test, and a test sets
 * fail_allocation there to make the next Create fail.
 */
#include "MemoryChunks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
struct HeapCalls
{
    std::vector<std::size_t> allocated;
    std::vector<void*> freed;
    bool fail_allocation = false;
};

HeapCalls& TheHeapCalls()
{
    static HeapCalls calls;
    return calls;
}

class RecordingHeapPolicy
{
public:
    void* Allocate(std::size_t bytes)
    {
        // The size is noted before the outcome is decided, so a refused request is listed too.
        TheHeapCalls().allocated.push_back(bytes);
        return TheHeapCalls().fail_allocation ? nullptr : std::malloc(bytes);
    }
    bool Deallocate(void* block)
    {
        TheHeapCalls().freed.push_back(block);
        std::free(block);
        return true;
    }
};

class MemoryChunkTest : public ::testing::Test
{
protected:
    // The static object outlives each test, so old calls and a fail_allocation left on would
    // otherwise leak into the next one.
    void SetUp() override { TheHeapCalls() = HeapCalls{}; }
    const HeapCalls& Calls() const { return TheHeapCalls(); }
};

TEST_F(MemoryChunkTest, DestroyingAnEmptyChunkSucceedsWithoutCallingThePolicy)
{
    MemoryChunk<RecordingHeapPolicy, char> chunk;
    EXPECT_FALSE(chunk.IsValid());
    EXPECT_EQ(chunk.Get(), nullptr);
    EXPECT_TRUE(chunk.Destroy());
    EXPECT_TRUE(Calls().allocated.empty());
    EXPECT_TRUE(Calls().freed.empty());
}

TEST_F(MemoryChunkTest, CreateFreesTheOldBlockBeforeAllocatingAFreshOne)
{
    MemoryChunk<RecordingHeapPolicy, char> chunk;
    ASSERT_TRUE(chunk.Create(16));
    char* first = chunk.Get();
    ASSERT_NE(first, nullptr);
    std::memset(first, 'a', 16);
    ASSERT_TRUE(chunk.Create(8));
    EXPECT_TRUE(chunk.IsValid());
    EXPECT_EQ(Calls().allocated, (std::vector<std::size_t>{16, 8}));
    // Only the first block is listed, because the chunk still holds the 8-byte one and frees it
    // after this check.
    EXPECT_EQ(Calls().freed, (std::vector<void*>{first}));
}

TEST_F(MemoryChunkTest, CountsElementsOfTheHeldType)
{
    MemoryChunk<RecordingHeapPolicy, unsigned int> chunk;
    ASSERT_TRUE(chunk.Create(10));
    EXPECT_EQ(Calls().allocated, (std::vector<std::size_t>{10 * sizeof(unsigned int)}));
}

TEST_F(MemoryChunkTest, AFailedAllocationLeavesTheChunkEmpty)
{
    MemoryChunk<RecordingHeapPolicy, char> chunk;
    ASSERT_TRUE(chunk.Create(4));
    void* held = chunk.Get();
    TheHeapCalls().fail_allocation = true;
    EXPECT_FALSE(chunk.Create(4));
    EXPECT_FALSE(chunk.IsValid());
    // The old block is gone although the new one was refused: a failed Create does not fall back
    // to what the chunk held.
    EXPECT_EQ(Calls().freed, (std::vector<void*>{held}));
}

TEST_F(MemoryChunkTest, AttachingNullFreesTheHeldBlockAndFails)
{
    MemoryChunk<RecordingHeapPolicy, char> chunk;
    // The block must come from malloc, since the chunk takes it over and the policy releases it
    // with std::free.
    void* block = std::malloc(4);
    ASSERT_TRUE(chunk.AttachRaw(block));
    EXPECT_EQ(chunk.Get(), block);
    EXPECT_FALSE(chunk.AttachRaw(nullptr));
    EXPECT_FALSE(chunk.IsValid());
    EXPECT_EQ(Calls().freed, (std::vector<void*>{block}));
}

TEST_F(MemoryChunkTest, TheDestructorFreesTheBlockThroughItsPolicy)
{
    // The address is copied out of the inner scope because the chunk no longer exists when the
    // list is checked.
    void* block = nullptr;
    {
        MemoryChunk<RecordingHeapPolicy, char> chunk;
        ASSERT_TRUE(chunk.Create(32));
        block = chunk.Get();
    }
    EXPECT_EQ(Calls().freed, (std::vector<void*>{block}));
}
}
