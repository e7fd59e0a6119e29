// Descreen with each of its allocations refused in turn, in the build of the
// plug-in whose allocations go through the failing allocator.
#include "AllocationFaults.h"
#include "LeakCheck.h"
#include "ScriptedHost.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using ImageCase = PatternImageCase;

class AllocationFailure : public testing::TestWithParam<ImageCase>
{
protected:
    void SetUp() override
    {
        const ImageCase& c = GetParam();
        host.SetObject("source", NewPatternImage(c.width, c.height, c.format));
        source_bytes = ImageBytes(*host.RecordOf("source"));
        // The first run also creates the module log, which lives on.
        ASSERT_EQ(host.Run("expected = Descreen(source)"), "");
        ASSERT_NE(host.RecordOf("expected"), nullptr);
        host.TakeTexts();
    }

    // Runs result = Descreen(source) under a watch that refuses allocation
    // number fail_at; the status texts it sent.
    Texts DescreenWatched(int fail_at)
    {
        allocation_faults::StartWatch(fail_at);
        const std::string error = host.Run("result = Descreen(source)");
        allocation_faults::StopWatch();
        EXPECT_EQ(error, "");
        return host.TakeTexts();
    }

    bool ResultEqualsExpected()
    {
        return host.Run("assert(result ~= nil and result:IsEqual(expected))").empty();
    }

    ScriptedHost host{ZET_DESCREEN_FAULTY_PLUGIN_PATH};
    std::vector<unsigned char> source_bytes;
};

TEST_P(AllocationFailure, CallAllocatesTheCopyAndTheFiveEngineBuffers)
{
    const ImageCase& c = GetParam();
    const Texts texts = DescreenWatched(allocation_faults::NO_FAILURE);
    EXPECT_EQ(texts.back(), "Descreen:OK");
    EXPECT_TRUE(ResultEqualsExpected());

    const std::size_t stride = host.RecordOf("source")->stride;
    std::vector<std::size_t> expected_sizes = {
        sizeof(BitmapData), c.height * stride,           // the copy's record and its pixels
        7u * c.width,       7u * c.width, 7u * c.width, // the three line histories
        2u * (c.width + 1), 2u * (c.width + 1)};         // the two flag histories
    std::vector<std::size_t> sizes;
    for (int i = 0; i < allocation_faults::AllocationCount(); ++i)
        sizes.push_back(allocation_faults::AllocationSize(i));
    EXPECT_EQ(sizes, expected_sizes);
    // The result object holds the copy; the engine's buffers went with it.
    EXPECT_EQ(allocation_faults::BlocksStillHeld(), 2);
}

TEST_P(AllocationFailure, EachRefusedAllocationEndsInMemoryFullAndReleasesTheRest)
{
    DescreenWatched(allocation_faults::NO_FAILURE);
    const int allocations = allocation_faults::AllocationCount();
    ASSERT_GE(allocations, 7);
    ASSERT_EQ(host.Run("result = nil collectgarbage('collect')"), "");

    for (int refused = 0; refused < allocations; ++refused)
    {
        SCOPED_TRACE(testing::Message() << "allocation " << refused << " refused");
        const Texts texts = DescreenWatched(refused);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), "Descreen:FAIL - Memory full");
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "Descreen:OK"), 0);
        EXPECT_EQ(host.RecordOf("result"), nullptr);
        EXPECT_EQ(allocation_faults::BlocksStillHeld(), 0);
        EXPECT_EQ(ImageBytes(*host.RecordOf("source")), source_bytes);

        // Nothing of the failure stays behind for the next call.
        EXPECT_EQ(DescreenWatched(allocation_faults::NO_FAILURE).back(), "Descreen:OK");
        EXPECT_TRUE(ResultEqualsExpected());
        ASSERT_EQ(host.Run("result = nil collectgarbage('collect')"), "");
    }
    EXPECT_EQ(LeakedBlocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(Images, AllocationFailure, testing::ValuesIn(ONE_AND_FIFTY_STRIPS),
                         [](const testing::TestParamInfo<ImageCase>& info) { return info.param.name; });
}
