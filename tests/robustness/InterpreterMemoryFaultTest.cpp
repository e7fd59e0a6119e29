// The interpreter's own memory failing at each of its allocations during a
// Descreen call in turn. Wherever the memory error leaves the call, or is
// absorbed by a protected CallBack, collecting garbage afterwards releases
// every block the call made: the copy and its pixels included.
//
// The plug-in is the fault-injecting build, so its blocks are counted; this
// test is linked with the same wraps, so that a copy released by the
// collector (the host's __gc) counts as released too.
#include "AllocationFaults.h"
#include "LeakCheck.h"
#include "ScriptedHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// A lua_Alloc that refuses the allocation numbered fail_at (new blocks and
// growing ones; shrinking never fails) while armed.
class InterpreterMemory
{
public:
    static const long NO_FAILURE = -1;

    static void* Allocate(void* context, void* block, std::size_t old_size, std::size_t new_size)
    {
        InterpreterMemory& memory = *static_cast<InterpreterMemory*>(context);
        if (new_size == 0)
        {
            std::free(block);
            return nullptr;
        }
        if (memory.m_armed && (block == nullptr || new_size > old_size) && memory.m_count++ == memory.m_fail_at)
        {
            memory.m_failed = true;
            return nullptr;
        }
        return std::realloc(block, new_size);
    }

    void Arm(long fail_at)
    {
        m_armed = true;
        m_fail_at = fail_at;
        m_count = 0;
        m_failed = false;
    }
    void Disarm() { m_armed = false; }
    long Count() const { return m_count; }
    bool Failed() const { return m_failed; }

private:
    bool m_armed = false;
    long m_fail_at = NO_FAILURE;
    long m_count = 0;
    bool m_failed = false;
};

using ImageCase = PatternImageCase;

class InterpreterMemoryFailure : public testing::TestWithParam<ImageCase>
{
protected:
    InterpreterMemory memory;
    ScriptedHost host{ZET_DESCREEN_FAULTY_PLUGIN_PATH, &InterpreterMemory::Allocate, &memory};
};

TEST_P(InterpreterMemoryFailure, EachFailedAllocationOfACallLeavesNothingOnceCollected)
{
    const ImageCase& c = GetParam();
    host.SetObject("source", NewPatternImage(c.width, c.height, c.format));
    const std::vector<unsigned char> source_bytes = ImageBytes(*host.RecordOf("source"));
    // The first run creates the module log, which lives on; the second
    // counts the interpreter's allocations of one call.
    ASSERT_EQ(host.Run("expected = Descreen(source)"), "");
    // Every run starts from the same state, so that refusal k meets the same
    // allocation each time: the recorded texts would grow their table, and
    // the collector's steps would come at other places.
    const char* const SAME_START = "status_texts = {} collectgarbage('collect') collectgarbage('stop')";
    const char* const COLLECT_ALL = "collectgarbage('restart') result = nil collectgarbage('collect')";
    ASSERT_EQ(host.Run(SAME_START), "");
    memory.Arm(InterpreterMemory::NO_FAILURE);
    ASSERT_EQ(host.Run("result = Descreen(source)"), "");
    memory.Disarm();
    const long allocations = memory.Count();
    ASSERT_GT(allocations, 0);
    ASSERT_EQ(host.Run(COLLECT_ALL), "");

    int memory_errors = 0;
    for (long refused = 0; refused < allocations; ++refused)
    {
        SCOPED_TRACE(testing::Message() << "interpreter allocation " << refused << " of " << allocations << " refused");
        ASSERT_EQ(host.Run(SAME_START), "");
        allocation_faults::StartWatch(allocation_faults::NO_FAILURE);
        memory.Arm(refused);
        const std::string error = host.Run("result = Descreen(source)");
        memory.Disarm();
        allocation_faults::StopWatch();
        ASSERT_TRUE(memory.Failed());
        if (!error.empty())
        {
            ++memory_errors;
            EXPECT_THAT(error, testing::HasSubstr("not enough memory"));
        }
        ASSERT_EQ(host.Run(COLLECT_ALL), "");
        EXPECT_EQ(allocation_faults::BlocksStillHeld(), 0);
        EXPECT_EQ(ImageBytes(*host.RecordOf("source")), source_bytes);
    }
    // Some refusals leave the call with the error (the result object, the
    // assignment); the others were absorbed by a protected CallBack.
    EXPECT_GT(memory_errors, 0);
    EXPECT_EQ(host.Run("result = Descreen(source) assert(result:IsEqual(expected))"), "");
    EXPECT_EQ(LeakedBlocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(Images, InterpreterMemoryFailure, testing::ValuesIn(ONE_AND_FIFTY_STRIPS),
                         [](const testing::TestParamInfo<ImageCase>& info) { return info.param.name; });
}
