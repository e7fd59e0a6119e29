/*
 * Checks how FilterStrips divides an image into engine calls, which progress points it reports and
 * where it stops. ExpectedCalls builds the expected call list with a FakeEngine of its own, and
 * the test compares it with the calls recorded in the shared fake_engine. That record must be
 * reset before each run that is examined. Further cases cancel at a progress point or make one
 * engine call fail or throw.
 */
#include "FakeEngine.h"
#include "StripSchedule.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// The schedule of the worked examples: full strips (the first FIRST_STRIP),
// then the remainder as MIDDLE_STRIP when there is one, then the flush.
struct ScheduleCase
{
    std::uint32_t height;
    unsigned long strip;
    unsigned long full_strips;
    // Rows left after the full strips, so that full_strips * strip + remainder equals height: 50 *
    // 20 + 10 = 1010.
    unsigned long remainder;
};

// 399 rows still go through as one strip, while 400 are split into 49 strips of 8 and a remainder
// of 8. Zero rows make no call at all, not even the flush.
const ScheduleCase SCHEDULES[] = {
    {1000, 20, 49, 20}, {1010, 20, 50, 10}, {399, 399, 1, 0}, {400, 8, 49, 8},
    {300, 300, 1, 0},   {7, 7, 1, 0},       {2, 2, 1, 0},     {0, 0, 0, 0},
};

// output_end: where the output ends after the last call.
std::vector<ApplyCall> ExpectedCalls(const ScheduleCase& c, const BitmapData& source, const BitmapData& copy,
                                     unsigned char*& output_end)
{
    std::vector<ApplyCall> calls;
    unsigned char*& output = output_end;
    output = copy.pixels;
    FakeEngine model;
    // Records the output position before Apply's return value moves it on, so each expected call
    // starts where the output of the one before ended.
    auto add = [&](unsigned long rows, const unsigned char* input, FilterStage stage) {
        calls.push_back({source.width, rows, 8, input, stage, output});
        output += model.Apply(source.width, rows, 8, input, stage, output);
    };
    for (unsigned long k = 0; k < c.full_strips; ++k)
        add(c.strip, source.pixels + k * c.strip * source.stride, k == 0 ? FIRST_STRIP : MIDDLE_STRIP);
    if (c.remainder > 0)
        add(c.remainder, source.pixels + c.full_strips * c.strip * source.stride, MIDDLE_STRIP);
    // The flush has no input and takes the remainder as its row count, even when that is 0, as
    // with 7 rows.
    if (c.full_strips > 0)
        add(c.remainder, nullptr, LAST_STRIP);
    return calls;
}

class StripScheduleTest : public testing::TestWithParam<ScheduleCase>
{
};

TEST_P(StripScheduleTest, CallsProgressPointsAndOutputRows)
{
    const ScheduleCase& c = GetParam();
    const std::uint32_t width = 6;
    // Two bytes of padding per row, so that stepping by width instead of stride would give wrong
    // pointers.
    const std::uint32_t stride = 8;
    std::unique_ptr<BitmapData> source(NewRecord(width, c.height, stride, FORMAT_GRAY));
    std::unique_ptr<BitmapData> copy(new BitmapData(*source));
    ResetFakeEngine(stride);
    unsigned char* output_end = nullptr;
    // The expected calls hold pointers into these two records, so the same records must be passed
    // to FilterStrips below.
    const std::vector<ApplyCall> expected = ExpectedCalls(c, *source, *copy, output_end);
    // Every output row is written once.
    EXPECT_EQ(output_end, copy->pixels + static_cast<std::size_t>(c.height) * stride);
    // Drops the calls made by the model, which would otherwise stand in front of those under test.
    ResetFakeEngine(stride);

    FakeEngine engine;
    std::vector<int> percents;
    const StripOutcome outcome = FilterStrips(engine, *source, *copy, [&](int percent) {
        percents.push_back(percent);
        return true;
    });

    EXPECT_EQ(outcome, StripOutcome::Completed);
    EXPECT_EQ(fake_engine.calls, expected);
    std::vector<int> expected_percents;
    // One point for each full strip, none for the remainder or the flush; 1000 rows give 0, 2, …
    // 96.
    for (unsigned long k = 0; k < c.full_strips; ++k)
        expected_percents.push_back(static_cast<int>(k * c.strip * 100 / c.height));
    EXPECT_EQ(percents, expected_percents);
}

INSTANTIATE_TEST_SUITE_P(Heights, StripScheduleTest, testing::ValuesIn(SCHEDULES),
                         [](const testing::TestParamInfo<ScheduleCase>& info) {
                             // GoogleTest needs a unique name for each case, so no height may
                             // appear twice in SCHEDULES.
                             return "Rows" + std::to_string(info.param.height);
                         });

TEST(StripSchedule, ProgressOf1010RowsFollowsTheRowCount)
{
    std::unique_ptr<BitmapData> source(NewRecord(4, 1010, 4, FORMAT_GRAY));
    std::unique_ptr<BitmapData> copy(new BitmapData(*source));
    ResetFakeEngine(4);
    FakeEngine engine;
    std::vector<int> percents;
    FilterStrips(engine, *source, *copy, [&](int percent) {
        percents.push_back(percent);
        return true;
    });
    ASSERT_EQ(percents.size(), 50u);
    EXPECT_EQ(std::vector<int>(percents.begin(), percents.begin() + 4), (std::vector<int>{0, 1, 3, 5}));
    // The last point comes before strip 49: 49 * 20 * 100 / 1010 is 97 after integer division.
    EXPECT_EQ(percents.back(), 97);
}

struct StopCase
{
    const char* name;
    // Counted from 0 like the two call numbers below; -1 matches no point or call and so switches
    // that kind of stop off.
    int cancel_at_point;
    int fail_at;
    int throw_at;
    StripOutcome expected;
    // Includes the call that fails or throws. A cancel comes before its strip, so stopping at
    // point 4 leaves calls 0 to 3.
    std::size_t expected_calls;
};

// 1000 rows: 50 strips from the source (calls 0 … 49), then the flush (50).
const StopCase STOPS[] = {
    {"cancelled before the first strip", 0, -1, -1, StripOutcome::Cancelled, 0},
    {"cancelled at the fifth point", 4, -1, -1, StripOutcome::Cancelled, 4},
    {"first strip fails", -1, 0, -1, StripOutcome::EngineFailed, 1},
    {"remainder fails", -1, 49, -1, StripOutcome::EngineFailed, 50},
    {"failed flush still completes", -1, 50, -1, StripOutcome::Completed, 51},
    {"strip throws", -1, -1, 3, StripOutcome::OutOfMemory, 4},
    {"flush throws", -1, -1, 50, StripOutcome::OutOfMemory, 51},
};

TEST(StripSchedule, StopsWhereTheHostOrTheEngineSays)
{
    for (const StopCase& c : STOPS)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<BitmapData> source(NewRecord(4, 1000, 4, FORMAT_GRAY));
        std::unique_ptr<BitmapData> copy(new BitmapData(*source));
        ResetFakeEngine(4);
        fake_engine.fail_at = c.fail_at;
        fake_engine.throw_at = c.throw_at;
        FakeEngine engine;
        int point = 0;
        const StripOutcome outcome =
            FilterStrips(engine, *source, *copy, [&](int) { return point++ != c.cancel_at_point; });
        EXPECT_EQ(outcome, c.expected);
        EXPECT_EQ(fake_engine.calls.size(), c.expected_calls);
    }
}
}
