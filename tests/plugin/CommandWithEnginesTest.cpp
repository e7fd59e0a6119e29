// The Descreen command driven with a recording engine: what it hands the
// engine, what it reports, and what it returns.
#include "DescreenCommand.h"
#include "FakeEngine.h"
#include "GlobalHeap.h"
#include "ScriptState.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Texts = std::vector<std::string>;

// Outcome texts only: whether a progress text is sent depends on what the
// library sent before.
Texts OutcomeTexts(const Texts& texts)
{
    Texts outcomes;
    // Searching backwards from position 0 can match only at the start, so this is a plain prefix
    // test.
    for (const std::string& text : texts)
        if (text.rfind("Descreen:%", 0) != 0)
            outcomes.push_back(text);
    return outcomes;
}

// Registers the command with FakeEngine as its engine type, so a script call runs the command's
// own checks, copying and strip loop while the test reads the recorded calls from the shared
// fake_engine.
class CommandWithEngines : public testing::Test
{
protected:
    void SetUp() override
    {
        lua_register(script.L(), "Descreen", DescreenWithEngine<FakeEngine>);
    }

    // Runs result = Descreen(source) on a record and returns the outcome texts.
    Texts Descreen(BitmapData* record, unsigned long row_bytes)
    {
        // The reset also puts fail_at and throw_at back to -1, so a test that wants a failure
        // cannot set it before calling this helper; such tests do the reset and the run
        // themselves.
        ResetFakeEngine(row_bytes);
        script.SetObject("source", record);
        script.ClearTexts();
        EXPECT_EQ(script.Run("result = Descreen(source)"), "");
        // The command makes its own engine and must have destroyed it by the time it returns.
        EXPECT_EQ(fake_engine.engines_alive, 0);
        return OutcomeTexts(script.Texts());
    }

    bool HasResult() { return script.Run("assert(result ~= nil)").empty(); }

    ScriptState script;
};

TEST_F(CommandWithEngines, EngineGetsResolutionAndPaddingAndTheResultCopiesTheHeader)
{
    // Five RGB pixels take 15 bytes, which rounded up to a multiple of 2 give the stride of 16;
    // the engine is expected to receive that 2 as its alignment.
    BitmapData* source = NewRecord(5, 3, 16, FORMAT_RGB, 600);
    PaintScreenedPage(*source);
    const std::vector<unsigned char> before = PixelsOf(*source);
    EXPECT_EQ(Descreen(source, 16), Texts{"Descreen:OK"});
    ASSERT_EQ(fake_engine.creates.size(), 1u);
    EXPECT_EQ(fake_engine.creates[0], std::make_pair(600u, 2u));
    EXPECT_EQ(fake_engine.calls.front().bpp, 24u);

    const BitmapData* result = script.RecordOf("result");
    ASSERT_NE(result, nullptr);
    EXPECT_NE(result, source);
    EXPECT_NE(result->pixels, source->pixels);
    EXPECT_EQ(result->width, 5u);
    EXPECT_EQ(result->height, 3u);
    EXPECT_EQ(result->stride, 16u);
    EXPECT_EQ(result->pixel_format, FORMAT_RGB);
    EXPECT_EQ(result->resolution, 600u);
    // The fake writes nothing, so the copy still holds the source's pixels.
    EXPECT_EQ(PixelsOf(*result), before);
    EXPECT_EQ(PixelsOf(*source), before);
}

TEST_F(CommandWithEngines, EngineExceptionIsReportedAsMemoryFull)
{
    // Twenty rows go through as a single strip, so call 0 is that strip and call 1 is the flush
    // after it.
    for (int call : {0, 1})
    {
        SCOPED_TRACE(call == 0 ? "first strip" : "flush");
        ResetFakeEngine(4);
        script.SetObject("source", NewRecord(4, 20, 4, FORMAT_GRAY));
        script.ClearTexts();
        // Set after ResetFakeEngine, which would otherwise overwrite it.
        fake_engine.throw_at = call;
        ASSERT_EQ(script.Run("result = Descreen(source)"), "");
        EXPECT_EQ(OutcomeTexts(script.Texts()), Texts{"Descreen:FAIL - Memory full"});
        EXPECT_FALSE(HasResult());
        EXPECT_EQ(fake_engine.engines_alive, 0);
    }
}

TEST_F(CommandWithEngines, FailedStripIsReportedAsFail)
{
    ResetFakeEngine(4);
    script.SetObject("source", NewRecord(4, 1000, 4, FORMAT_GRAY));
    fake_engine.fail_at = 10;
    ASSERT_EQ(script.Run("result = Descreen(source)"), "");
    EXPECT_EQ(OutcomeTexts(script.Texts()), Texts{"Descreen:FAIL"});
    // Call indexes start at 0 and the failing call is recorded too, so failing at 10 leaves 11
    // calls; a larger number would mean that the command went on after the failure.
    EXPECT_EQ(fake_engine.calls.size(), 11u);
    EXPECT_FALSE(HasResult());
}

struct LayoutCase
{
    const char* name;
    std::int32_t format;
    std::uint32_t width;
    std::uint32_t stride;
    bool null_pixels;
};

// Rows the engine would read or write elsewhere than the record has them.
const LayoutCase REFUSED_LAYOUTS[] = {
    {"stride shorter than a row", FORMAT_RGB, 5, 12, false},
    {"no pixel buffer", FORMAT_GRAY, 8, 8, true},
    {"stride the engine does not derive", FORMAT_RGB, 5, 20, false},
    {"row too long for the engine's arithmetic", FORMAT_RGB, 0x0AAAAAAB, 0x20000001, false},
};

// In the last refused case the stride does match the row, 0x0AAAAAAB × 3 = 0x20000001 bytes, but
// at 24 bits per pixel the row has 2^32 + 8 bits, which no longer fit in 32 bits.
TEST_F(CommandWithEngines, RowLayoutsTheEngineCannotWalkAreRefused)
{
    for (const LayoutCase& c : REFUSED_LAYOUTS)
    {
        SCOPED_TRACE(c.name);
        // Allocated as one pixel and given its layout afterwards, so that huge or contradictory
        // sizes need no matching memory. The command therefore has to refuse before it touches a
        // pixel.
        BitmapData* record = NewRecord(1, 1, 4, c.format);
        record->width = c.width;
        record->height = 4;
        record->stride = c.stride;
        if (c.null_pixels)
        {
            platform::ReleaseGlobalBlock(record->pixels);
            // Cleared after the release, so that the record does not keep pointing at a freed
            // block.
            record->pixels = nullptr;
        }
        EXPECT_EQ(Descreen(record, c.stride), Texts{"Descreen:FAIL - Unsupported row layout"});
        EXPECT_TRUE(fake_engine.calls.empty());
        EXPECT_FALSE(HasResult());
    }
}

TEST_F(CommandWithEngines, PaddedRowsTheEngineDerivesAreAccepted)
{
    // The last case has a stride of 1 for three grey pixels and no buffer, yet it passes, because
    // with a height of 0 there is no row to walk.
    const LayoutCase accepted[] = {
        {"unpadded grey", FORMAT_GRAY, 7, 7, false},
        {"RGB padded to four bytes", FORMAT_RGB, 5, 16, false},
        {"grey padded to four bytes", FORMAT_GRAY, 6, 8, false},
        {"no rows, no pixels", FORMAT_GRAY, 3, 1, true},
    };
    for (const LayoutCase& c : accepted)
    {
        SCOPED_TRACE(c.name);
        BitmapData* record = NewRecord(c.width, 16, c.stride, c.format);
        if (c.null_pixels)
        {
            platform::ReleaseGlobalBlock(record->pixels);
            record->pixels = nullptr;
            record->height = 0;
        }
        EXPECT_EQ(Descreen(record, c.stride), Texts{"Descreen:OK"});
        EXPECT_TRUE(HasResult());
    }
}

// height × stride is 2^56 bytes; in 32 bits the product is 0 and the copy
// would be a one-byte block that the strips overrun.
TEST_F(CommandWithEngines, CopyThatCannotBeAllocatedIsMemoryFull)
{
    // Width equals stride, which is a valid unpadded grey row, and 2^28 × 8 bits still fit in 32
    // bits, so the failure comes from the allocation and not from the layout check.
    BitmapData* record = NewRecord(1, 1, 1, FORMAT_GRAY);
    record->width = 1u << 28;
    record->stride = 1u << 28;
    record->height = 1u << 28;
    EXPECT_EQ(Descreen(record, record->stride), Texts{"Descreen:FAIL - Memory full"});
    EXPECT_TRUE(fake_engine.calls.empty());
    EXPECT_FALSE(HasResult());
}
}
