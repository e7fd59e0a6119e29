/*
 * Feeds images to the engine strip by strip and checks the bytes it says it advanced, the pixels
 * it writes and the seven-line history it keeps. Output lags input by three rows: a first strip
 * restarts the count and holds three rows back, middle strips give a row for each line once the
 * history is filled, and a last strip releases the rest. The caller moves its write pointer by
 * each return value, and a call without a destination only asks for that value. TestImage supplies
 * repeatable input, while EngineProbe gives access to the engine's internal state. The closing
 * tests run several images through one engine to see what carries over.
 */
#include "ColourConversion.h"
#include "DebugConsoleCapture.h"
#include "EngineProbe.h"
#include "PluginStripSchedule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
// Returned by Apply for a refused call. It is no byte count, so it has to be told apart before a
// write pointer is moved by it.
const unsigned long FAILED = 0xFFFFFFFFul;
// These texts are looked up in the captured console output, so they have to stay in step with what
// the engine prints.
const char BAD_BPP[] = "CImageDescreen::Apply: use descreen with 24 and 8 bpp image only!";
const char BAD_SOURCE[] = "CImageDescreen::Apply: bad source!";
const char NULL_FLUSH[] = "CImageDescreenRemoval::Apply: source is NULL, nSourceHeight --> 0";

// Deterministic noise with some structure: a halftone-like pattern plus a
// bright-dark edge, so that every stage has work to do.
std::vector<unsigned char> TestImage(unsigned int width, unsigned int height, unsigned int bytesPerPixel,
                                     std::size_t stride, std::uint32_t seed)
{
    // Padding gets its own value, which makes it visible if padding bytes are taken for pixels or
    // copied to the output.
    std::vector<unsigned char> pixels(stride * height, 0xCD);
    std::uint32_t state = seed;
    for (unsigned int y = 0; y < height; ++y)
        for (unsigned int x = 0; x < width * bytesPerPixel; ++x)
        {
            // The multiplication wraps modulo 2^32 by design. Only the top four bits are used
            // below, because the low bits of such a generator repeat after short periods.
            state = state * 1664525u + 1013904223u;
            const unsigned int pixel = x / bytesPerPixel;
            const int dot = ((pixel / 2 + y / 2) % 2) ? 60 : 190;
            const int edge = pixel < width / 2 ? 0 : 40;
            // The sum stays between 60 and 190 + 40 + 15 = 245, so the cast loses nothing. It also
            // means that a 255 found in the history cannot be an image sample; the flush tests
            // rely on that.
            pixels[y * stride + x] = static_cast<unsigned char>(dot + edge + static_cast<int>(state >> 28));
        }
    return pixels;
}

class StripProtocol : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so no state passes between tests. Tests that
    // skip Create run on the state the constructor leaves.
    EngineProbe engine;
};

TEST_F(StripProtocol, TenColourLinesInThreeCalls)
{
    engine.Create(600, 2);
    const unsigned int width = 5;
    const std::size_t stride = 16;
    // Five colour pixels take 15 bytes, which alignment 2 rounds up to the stride of 16.
    const std::vector<unsigned char> image = TestImage(width, 10, 3, stride, 1);
    std::vector<unsigned char> out(stride * 10, 0);
    unsigned char* write = out.data();
    // Four lines in, three held back: one row comes out. The middle strip then gives a row per
    // line, and the flush the last three, so 1 + 6 + 3 accounts for all ten rows.
    unsigned long advanced = engine.Apply(width, 4, 24, image.data(), FIRST_STRIP, write);
    EXPECT_EQ(advanced, 1 * stride);
    write += advanced;
    advanced = engine.Apply(width, 6, 24, image.data() + 4 * stride, MIDDLE_STRIP, write);
    EXPECT_EQ(advanced, 6 * stride);
    write += advanced;
    // The height of 6 has no effect here: without a source the flush takes in no lines and gives
    // just the three rows still held back.
    EXPECT_EQ(engine.Apply(width, 6, 24, nullptr, LAST_STRIP, write), 3 * stride);
}

TEST_F(StripProtocol, ThreeLinesOnlyFillTheHistory)
{
    const std::vector<unsigned char> image = TestImage(6, 3, 1, 6, 2);
    std::vector<unsigned char> out(18, 0xAA);
    // The fourth line is the first that can release a row, so the fill value must survive in the
    // whole output buffer while the line count still moves to 3.
    EXPECT_EQ(engine.Apply(6, 3, 8, image.data(), FIRST_STRIP, out.data()), 0u);
    EXPECT_EQ(out, std::vector<unsigned char>(18, 0xAA));
    EXPECT_EQ(engine.m_nLineCount, 3u);
}

struct QueryCase
{
    const char* name;
    // Lines fed before the query. A first strip starts a new count, so there the value must make
    // no difference.
    unsigned int linesBefore;
    FilterStage stage;
    unsigned long height;
    bool withSource;
    // Expected result in rows; the test multiplies it by the stride, as Apply answers in bytes.
    unsigned long rows;
};

// A first strip of n lines gives n - 3 rows, or 0 if that is negative. A middle strip counts
// earlier lines too, but gives no more rows than its height: 1 + 5 - 3 = 3. A last strip adds its
// height to the rows held back, at most three: 2 + 4 = 6. A query counts that height even without
// a source, hence 3 + 4 = 7 in the last entry.
const QueryCase QUERIES[] = {
    {"first strip of 10", 5, FIRST_STRIP, 10, true, 7},
    {"first strip of 3", 5, FIRST_STRIP, 3, true, 0},
    {"middle strip, 1 line in, height 1", 1, MIDDLE_STRIP, 1, true, 0},
    {"middle strip, 1 line in, height 2", 1, MIDDLE_STRIP, 2, true, 0},
    {"middle strip, 1 line in, height 3", 1, MIDDLE_STRIP, 3, true, 1},
    {"middle strip, 1 line in, height 5", 1, MIDDLE_STRIP, 5, true, 3},
    {"middle strip, 3 lines in", 3, MIDDLE_STRIP, 5, true, 5},
    {"last strip, 2 lines in, height 0", 2, LAST_STRIP, 0, false, 2},
    {"last strip, 2 lines in, height 4", 2, LAST_STRIP, 4, true, 6},
    {"last strip, 3 lines in, no source, height 4", 3, LAST_STRIP, 4, false, 7},
};

// Feeds lines one by one to reach a line count, then asks with no destination.
TEST_F(StripProtocol, SizeQueries)
{
    const unsigned int width = 5;
    const std::size_t stride = 16;
    const std::vector<unsigned char> image = TestImage(width, 16, 3, stride, 3);
    std::vector<unsigned char> out(stride * 16);
    for (const QueryCase& row : QUERIES)
    {
        SCOPED_TRACE(row.name);
        EngineProbe fresh;
        fresh.Create(300, 2);
        // The first line has to go in as a first strip to start the count; the others add to it.
        // Each call may overwrite the same output, since only the count matters here.
        for (unsigned int line = 0; line < row.linesBefore; ++line)
            fresh.Apply(width, 1, 24, image.data() + line * stride, line == 0 ? FIRST_STRIP : MIDDLE_STRIP,
                        out.data());
        ASSERT_EQ(fresh.m_nLineCount, row.linesBefore);
        const unsigned char* source = row.withSource ? image.data() : nullptr;
        EXPECT_EQ(fresh.Apply(width, row.height, 24, source, row.stage, nullptr), row.rows * stride);
        // A query takes in no lines, yet a first strip still resets the count to 0.
        EXPECT_EQ(fresh.m_nLineCount, row.stage == FIRST_STRIP ? 0u : row.linesBefore);
    }
}

TEST_F(StripProtocol, FlushWithoutSourceTakesInNoRows)
{
    const unsigned int width = 4;
    const std::vector<unsigned char> image = TestImage(width, 8, 1, width, 4);
    std::vector<unsigned char> out(width * 8);
    engine.Create(300, 1);
    ASSERT_EQ(engine.Apply(width, 5, 8, image.data(), FIRST_STRIP, out.data()), 2 * width);
    // The query and the real call differ on purpose. Asked for the size, the engine counts the
    // height of 4 on top of the three rows held back and answers 7; the flush itself finds no
    // source, drops the height with a console message and writes 3 rows.
    EXPECT_EQ(engine.Apply(width, 4, 8, nullptr, LAST_STRIP, nullptr), 7 * width);
    const int before = CountConsoleLines(NULL_FLUSH);
    EXPECT_EQ(engine.Apply(width, 4, 8, nullptr, LAST_STRIP, out.data() + 2 * width), 3 * width);
    EXPECT_EQ(CountConsoleLines(NULL_FLUSH), before + 1);
    // Five image lines plus three white flush lines. Those three now sit in history rows 4 to 6,
    // the newest end, which the loop below checks.
    EXPECT_EQ(engine.m_nLineCount, 8u);
    for (int row = 4; row < 7; ++row)
        for (unsigned int x = 0; x < width; ++x)
            EXPECT_EQ(engine.m_pLinesY[row * width + x], 255);
}

TEST_F(StripProtocol, LastStripRepeatsItsLastRow)
{
    const unsigned int width = 3;
    const std::vector<unsigned char> image = TestImage(width, 6, 1, width, 5);
    std::vector<unsigned char> out(width * 6);
    engine.Create(600, 1);
    unsigned long advanced = engine.Apply(width, 4, 8, image.data(), FIRST_STRIP, out.data());
    // The second call writes behind the one row the first call released. It takes in two lines and
    // then flushes, so it returns 2 + 3 = 5 rows.
    advanced += engine.Apply(width, 2, 8, image.data() + 4 * width, LAST_STRIP, out.data() + advanced);
    EXPECT_EQ(advanced, 6 * width);
    EXPECT_EQ(engine.m_nLineCount, 9u);
    for (unsigned int x = 0; x < width; ++x)
    {
        EXPECT_EQ(engine.m_pLinesY[2 * width + x], image[4 * width + x]);
        for (int row = 3; row < 7; ++row)
            EXPECT_EQ(engine.m_pLinesY[row * width + x], image[5 * width + x]);
    }
}

TEST_F(StripProtocol, LastStripOfHeightZeroWithSourceOnlyFlushes)
{
    const unsigned int width = 4;
    const std::vector<unsigned char> image = TestImage(width, 4, 1, width, 6);
    std::vector<unsigned char> out(width * 4);
    engine.Create(300, 1);
    ASSERT_EQ(engine.Apply(width, 4, 8, image.data(), FIRST_STRIP, out.data()), width);
    const int before = CountConsoleLines(NULL_FLUSH);
    // With a height of 0 there is no last row to repeat, so the flush lines are white although a
    // source pointer is given. The message about a missing source must not appear, as none is
    // missing.
    EXPECT_EQ(engine.Apply(width, 0, 8, image.data(), LAST_STRIP, out.data() + width), 3 * width);
    EXPECT_EQ(CountConsoleLines(NULL_FLUSH), before);
    for (int row = 4; row < 7; ++row)
        EXPECT_EQ(engine.m_pLinesY[row * width], 255);
}

// Grey advances by one byte per pixel, colour by three, padding is skipped
// without being written, and the whole image comes out row for row.
TEST_F(StripProtocol, WholeImageKeepsItsGeometryAndPadding)
{
    struct Case
    {
        unsigned int bpp;
        unsigned int width;
        unsigned int height;
        unsigned int alignment;
        std::size_t stride;
    };
    // The strides are written out, not computed, and need not be the next multiple of the
    // alignment: 18 bytes with alignment 3 go with a stride of 20. The narrow and low images reach
    // the ends of the line and of the history at once.
    const Case cases[] = {{8, 7, 420, 1, 7}, {8, 5, 30, 4, 8}, {24, 5, 409, 2, 16}, {24, 6, 12, 3, 20},
                          {24, 1, 9, 4, 4},  {8, 2, 2, 1, 2}};
    for (const Case& row : cases)
    {
        SCOPED_TRACE(::testing::Message() << row.bpp << " bpp, " << row.width << " x " << row.height);
        const unsigned int bytes = row.bpp / 8;
        const std::vector<unsigned char> image = TestImage(row.width, row.height, bytes, row.stride, 7);
        // The 64 extra bytes catch writes past the last row; they are checked together with the
        // row padding.
        std::vector<unsigned char> out(row.stride * row.height + 64, 0xEE);
        EngineProbe fresh;
        fresh.Create(600, row.alignment);
        ASSERT_TRUE(DescreenInStrips(fresh, row.width, row.height, row.bpp, row.stride, image.data(), out.data()));
        for (std::size_t i = 0; i < out.size(); ++i)
        {
            const bool padding = i >= row.stride * row.height || i % row.stride >= row.width * bytes;
            if (padding)
            {
                ASSERT_EQ(out[i], 0xEE) << "byte " << i;
            }
        }
        // Columns 0 … 3 and the first three rows pass through; colour pixels
        // as the round trip through both conversions, the last column of a
        // colour line with the chroma of the pixel before it.
        for (unsigned int y = 0; y < row.height; ++y)
            for (unsigned int x = 0; x < row.width; ++x)
            {
                // Skips the pixels the filter may change. In a grey line of 7, columns 4 and 5 are
                // skipped from row 3 on, while column 6, the last, is still compared.
                if (x > 3 && y >= 3 && !(bytes == 1 && x == row.width - 1))
                    continue;
                // The last colour column borrows its chroma, so its own round trip is no valid
                // expectation. For the image one pixel wide this skips every pixel, and that case
                // checks padding and the return value only.
                if (bytes == 3 && x == row.width - 1)
                    continue;
                const unsigned char* in = &image[y * row.stride + x * bytes];
                // Grey compares only the first entry; colour overwrites all three below.
                unsigned char expected[3] = {in[0], in[0], in[0]};
                if (bytes == 3)
                {
                    unsigned char luma = 0, cb = 0, cr = 0;
                    rgbToYCbCr(in[0], in[1], in[2], &luma, &cb, &cr);
                    yCbCrToRgb(luma, cb, cr, &expected[0], &expected[1], &expected[2]);
                }
                for (unsigned int b = 0; b < bytes; ++b)
                {
                    ASSERT_EQ(out[y * row.stride + x * bytes + b], expected[b]) << "row " << y << ", column " << x;
                }
            }
    }
}

// How an image is cut into strips does not change the result, as long as the
// flush brings no source.
TEST_F(StripProtocol, OutputDoesNotDependOnTheStrips)
{
    const unsigned int width = 23;
    const unsigned int height = 37;
    for (unsigned int bpp : {8u, 24u})
    {
        SCOPED_TRACE(bpp);
        const std::size_t stride = (width * bpp / 8 + 3) / 4 * 4;
        const std::vector<unsigned char> image = TestImage(width, height, bpp / 8, stride, 31);
        // Runs one way of cutting the image on a new engine. The strip heights have to add up to
        // the image height, or the source would be read too far or the final pointer check would
        // fail.
        auto run = [&](const std::vector<unsigned int>& strips) {
            std::vector<unsigned char> out(stride * height, 0);
            CImageDescreen fresh;
            fresh.Create(600, 4);
            unsigned char* write = out.data();
            unsigned int row = 0;
            for (std::size_t i = 0; i < strips.size(); ++i)
            {
                const unsigned long advanced = fresh.Apply(width, strips[i], bpp, image.data() + row * stride,
                                                           i == 0 ? FIRST_STRIP : MIDDLE_STRIP, write);
                EXPECT_NE(advanced, FAILED);
                write += advanced;
                row += strips[i];
            }
            // The flush has no source, so each run ends in the same white lines. A last strip with
            // a source would repeat its own last row instead, and the bottom rows could then
            // depend on the cut.
            write += fresh.Apply(width, 0, bpp, nullptr, LAST_STRIP, write);
            EXPECT_EQ(write, out.data() + out.size());
            return out;
        };
        const std::vector<unsigned char> whole = run({height});
        // Single lines give no output for the first three calls. The next cut fills the history
        // with 2 + 1 lines before the first row appears, and the last one fills it exactly with
        // its first strip.
        EXPECT_EQ(run(std::vector<unsigned int>(height, 1)), whole);
        EXPECT_EQ(run({2, 1, 8, 8, 8, 8, 2}), whole);
        EXPECT_EQ(run({3, 34}), whole);
    }
}

struct ErrorCase
{
    const char* name;
    unsigned long width;
    unsigned long height;
    unsigned int bpp;
    bool withSource;
    FilterStage stage;
    unsigned int alignment;
    // The message expected exactly once; it also tells which of the two checks refused the call.
    const char* message;
};

const ErrorCase ERRORS[] = {
    {"32 bpp", 4, 4, 32, true, FIRST_STRIP, 1, BAD_BPP},
    {"0 bpp at the last strip", 4, 4, 0, true, LAST_STRIP, 1, BAD_BPP},
    {"no source at the first strip", 4, 4, 8, false, FIRST_STRIP, 1, BAD_SOURCE},
    {"no source at a middle strip", 4, 4, 24, false, MIDDLE_STRIP, 1, BAD_SOURCE},
    {"height 0 at a middle strip", 4, 0, 8, true, MIDDLE_STRIP, 1, BAD_SOURCE},
    {"width 0", 0, 4, 8, true, MIDDLE_STRIP, 1, BAD_SOURCE},
    {"width 0 at the last strip", 0, 0, 24, false, LAST_STRIP, 1, BAD_SOURCE},
    {"alignment 0", 4, 4, 8, true, MIDDLE_STRIP, 0, BAD_SOURCE},
    {"alignment 0 at the last strip", 4, 0, 24, false, LAST_STRIP, 0, BAD_SOURCE},
    // 8 × alignment wraps to 0 from 2^29 on; just below, the rounding of any
    // row of more than 8 bits carries past 2^32.
    {"alignment 2^29", 1, 4, 8, true, MIDDLE_STRIP, 1u << 29, BAD_SOURCE},
    {"alignment 2^29 at the last strip", 4, 0, 24, false, LAST_STRIP, 1u << 29, BAD_SOURCE},
    {"alignment 2^32 - 1", 4, 4, 8, true, MIDDLE_STRIP, 4294967295u, BAD_SOURCE},
    {"alignment 2^29 - 1, a row of 2 bytes", 2, 4, 8, true, MIDDLE_STRIP, (1u << 29) - 1, BAD_SOURCE},
};

// The checks come before any sizing: a refused call changes nothing.
TEST_F(StripProtocol, RefusedCallsReportAndChangeNothing)
{
    const std::vector<unsigned char> image = TestImage(8, 8, 3, 24, 8);
    std::vector<unsigned char> first(8);
    std::vector<unsigned char> out(24 * 8, 0x5A);
    for (const ErrorCase& row : ERRORS)
    {
        SCOPED_TRACE(row.name);
        EngineProbe fresh;
        fresh.Create(600, 1);
        // Gives the engine a state worth protecting: four lines of history, buffers for width 8
        // and one row released.
        ASSERT_EQ(fresh.Apply(8, 4, 8, image.data(), FIRST_STRIP, first.data()), 8u);
        // Sets the alignment under test. Create keeps the history and the line count, so the state
        // built above is still there.
        fresh.Create(600, row.alignment);
        // A copy is needed: comparing through the engine's own pointer later would compare the
        // buffer with itself.
        const std::vector<unsigned char> before(fresh.m_pLinesY, fresh.m_pLinesY + 7 * 8);
        const int messages = CountConsoleLines(row.message);
        EXPECT_EQ(fresh.Apply(row.width, row.height, row.bpp, row.withSource ? image.data() : nullptr, row.stage,
                              out.data()),
                  FAILED);
        EXPECT_EQ(CountConsoleLines(row.message), messages + 1);
        EXPECT_EQ(fresh.m_nLineCount, 4u);
        // The refused calls use other widths than 8, so sizing the buffers before the checks would
        // show up here. The flag rows hold one entry more than the line, hence 9.
        EXPECT_EQ(fresh.m_nLinesWidth, 8u);
        EXPECT_EQ(fresh.m_nFlagsWidth, 9u);
        EXPECT_EQ(std::vector<unsigned char>(fresh.m_pLinesY, fresh.m_pLinesY + 7 * 8), before);
    }
    EXPECT_EQ(out, std::vector<unsigned char>(24 * 8, 0x5A));
}

// Just below 2^29 a one-byte row still rounds without overflow: stride 1,
// no padding, and the image comes out as with byte alignment.
TEST_F(StripProtocol, LargestAlignmentThatFitsARowWorksLikeByteAlignment)
{
    const std::vector<unsigned char> image = TestImage(1, 12, 1, 1, 5);
    std::vector<unsigned char> expected(12), actual(12);
    EngineProbe byte_aligned;
    byte_aligned.Create(600, 1);
    ASSERT_TRUE(DescreenInStrips(byte_aligned, 1, 12, 8, 1, image.data(), expected.data()));
    EngineProbe widest;
    // Rounding adds 8 × alignment - 1 = 2^32 - 9 to the row's bits. A row of 8 bits reaches 2^32 -
    // 1 and still fits; one of 16 bits would pass 2^32, which is the refused case in ERRORS.
    widest.Create(600, (1u << 29) - 1);
    ASSERT_TRUE(DescreenInStrips(widest, 1, 12, 8, 1, image.data(), actual.data()));
    EXPECT_EQ(actual, expected);
}

TEST_F(StripProtocol, WrongBppIsRefusedBeforeAnyAllocation)
{
    const unsigned char row[12] = {};
    // The engine is still unused, so null buffers afterwards prove that the depth is checked
    // before anything is allocated.
    EXPECT_EQ(engine.Apply(4, 1, 32, row, FIRST_STRIP, nullptr), FAILED);
    EXPECT_EQ(engine.m_pLinesY, nullptr);
    EXPECT_EQ(engine.m_pFlagsLow, nullptr);
    EXPECT_EQ(engine.GetBufferSize(), 3u);
}

TEST_F(StripProtocol, UnknownStageSizesTheBuffersAndReturnsZero)
{
    const unsigned char row[12] = {};
    unsigned char out[12] = {};
    // A value outside the three stages passes the argument checks and gets the buffers sized,
    // chroma included at 24 bpp, but takes in no line: the count stays 0 and so does the result.
    EXPECT_EQ(engine.Apply(4, 1, 24, row, static_cast<FilterStage>(3), out), 0u);
    ASSERT_NE(engine.m_pLinesCr, nullptr);
    EXPECT_EQ(engine.m_nLinesWidth, 4u);
    EXPECT_EQ(engine.m_nFlagsWidth, 5u);
    EXPECT_EQ(engine.m_nLineCount, 0u);
    EXPECT_EQ(engine.GetBufferSize(), 3u);
}

TEST(EngineConstants, CcMaskIsFilledAtLoad)
{
    // Entry i is 1 shifted left by i, so entry 3 is 8. No engine is created in this test, as the
    // table belongs to the class.
    const unsigned char expected[7] = {1, 2, 4, 8, 16, 32, 64};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(CImageDescreen::CC_MASK[i], expected[i]) << i;
}

TEST_F(StripProtocol, CreateResetsWindowsAndPendingFlagsOnly)
{
    const std::vector<unsigned char> image = TestImage(9, 8, 3, 27, 9);
    std::vector<unsigned char> out(27 * 8);
    engine.Create(600, 1);
    engine.Apply(9, 8, 24, image.data(), FIRST_STRIP, out.data());
    // Set by hand at different indices, so that the zeros expected after Create come from the
    // reset and cover both arrays.
    engine.m_byPendingLow[0] = engine.m_byPendingHigh[1] = 1;
    const int savedCb = engine.m_nSavedCb;
    const unsigned char* lines = engine.m_pLinesY;
    // 450 dpi has no table of its own here: it must select the 300 dpi thresholds.
    engine.Create(450, 7);
    EXPECT_EQ(engine.m_nDpi, 450u);
    EXPECT_EQ(engine.m_nAlignment, 7u);
    EXPECT_EQ(engine.m_pMonoTh, CImageDescreen::MONO_TH_300dpi);
    EXPECT_EQ(engine.m_pColorTh, CImageDescreen::COLOR_TH_300dpi);
    EXPECT_EQ(engine.m_byPendingLow[0], 0);
    EXPECT_EQ(engine.m_byPendingHigh[1], 0);
    for (int row = 0; row < 7; ++row)
        for (int column = 2; column <= 10; ++column)
        {
            // Luma 255 with both chroma values at 128 is neutral white. Columns 0 and 1 are left
            // out, as the window is filled from column 2 on.
            EXPECT_EQ(engine.m_nWindowY[row][column], 255);
            EXPECT_EQ(engine.m_nWindowCb[row][column], 128);
            EXPECT_EQ(engine.m_nWindowCr[row][column], 128);
        }
    // The rest outlives Create: line count, saved chroma, line buffers and their width. The count
    // starts again only with a first strip.
    EXPECT_EQ(engine.m_nLineCount, 8u);
    EXPECT_EQ(engine.m_nSavedCb, savedCb);
    EXPECT_EQ(engine.m_pLinesY, lines);
    EXPECT_EQ(engine.m_nLinesWidth, 9u);
    EXPECT_EQ(engine.m_nFlat, 0);
    EXPECT_EQ(engine.m_nFlatNext, 0);
}

// ---- several images on one engine ------------------------------------------

struct Image
{
    unsigned int width;
    unsigned int height;
    unsigned int bpp;
    unsigned int dpi;
    std::uint32_t seed;
};

// Matches the alignment of 4 that Descreen passes to Create; the two have to change together. A
// colour row of 17 pixels has 51 bytes and takes 52.
std::size_t StrideOf(const Image& image)
{
    return (image.width * image.bpp / 8 + 3) / 4 * 4;
}

// Leaves the caller's engine as the image left it, which is what the reuse tests need. The output
// starts as a copy of the source, so untouched padding is equal in both and any difference lies in
// the pixels.
std::vector<unsigned char> Descreen(CImageDescreen& engine, const Image& image)
{
    const std::size_t stride = StrideOf(image);
    const std::vector<unsigned char> source = TestImage(image.width, image.height, image.bpp / 8, stride, image.seed);
    std::vector<unsigned char> out = source;
    engine.Create(image.dpi, 4);
    EXPECT_TRUE(DescreenInStrips(engine, image.width, image.height, image.bpp, stride, source.data(), out.data()));
    return out;
}

std::vector<unsigned char> DescreenFresh(const Image& image)
{
    CImageDescreen engine;
    return Descreen(engine, image);
}

// A first image that ends in white flush lines leaves nothing that reaches
// the output of the next one, whatever its width.
TEST(SeveralImages, LaterImagesMatchAFreshEngine)
{
    // The order matters: same size at another resolution, then wider, narrower, colour to grey at
    // the same width, and at last wider again in grey. Each step leaves different remains in the
    // buffers.
    const Image sequence[] = {
        {40, 30, 24, 600, 11}, {40, 30, 24, 300, 12}, {64, 20, 24, 600, 13},
        {17, 25, 24, 600, 14}, {17, 25, 8, 300, 15},  {90, 12, 8, 600, 16},
    };
    CImageDescreen engine;
    for (const Image& image : sequence)
    {
        SCOPED_TRACE(::testing::Message() << image.width << " x " << image.height << ", " << image.bpp << " bpp, "
                                          << image.dpi << " dpi");
        EXPECT_EQ(Descreen(engine, image), DescreenFresh(image));
    }
}

TEST(SeveralImages, AWiderImageFindsFillInTheNewColumns)
{
    const std::vector<unsigned char> image = TestImage(6, 8, 3, 18, 17);
    std::vector<unsigned char> out(18 * 8);
    EngineProbe engine;
    engine.Create(600, 1);
    engine.Apply(6, 8, 24, image.data(), FIRST_STRIP, out.data());
    // Seven rows of six samples, copied because the next call lays the buffers out anew.
    std::vector<unsigned char> narrowY(engine.m_pLinesY, engine.m_pLinesY + 42);
    std::vector<unsigned char> narrowCb(engine.m_pLinesCb, engine.m_pLinesCb + 42);
    std::vector<unsigned char> narrowCr(engine.m_pLinesCr, engine.m_pLinesCr + 42);
    // Even a size query sizes the buffers. Eight lines are already in, so one more gives one row
    // of 10 × 3 bytes.
    ASSERT_EQ(engine.Apply(10, 1, 24, image.data(), MIDDLE_STRIP, nullptr), 30u);
    for (int row = 0; row < 7; ++row)
        for (int x = 0; x < 10; ++x)
        {
            SCOPED_TRACE(::testing::Message() << "row " << row << ", x " << x);
            // Old samples have to move to keep their place: row 2, x 1 goes from index 13 to 21.
            // New columns are filled with white.
            EXPECT_EQ(engine.m_pLinesY[row * 10 + x], x < 6 ? narrowY[row * 6 + x] : 255);
            EXPECT_EQ(engine.m_pLinesCb[row * 10 + x], x < 6 ? narrowCb[row * 6 + x] : 128);
            EXPECT_EQ(engine.m_pLinesCr[row * 10 + x], x < 6 ? narrowCr[row * 6 + x] : 128);
        }
    // Two flag rows of 10 + 1 entries. The old width had 6 + 1, so entries 7 to 10 of each row are
    // new and must be clear.
    for (int i = 0; i < 2 * 11; ++i)
        if (i % 11 >= 7)
        {
            EXPECT_EQ(engine.m_pFlagsLow[i], 0) << i;
        }
}

// The three rows above a new image are the previous image's flush lines.
TEST(SeveralImages, FirstStripKeepsThePreviousFlushLines)
{
    const unsigned int width = 6;
    std::vector<unsigned char> first(width * 5);
    // Each row has one value, 10 to 14, so a history sample names the row it came from.
    for (std::size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<unsigned char>(10 + i / width);
    std::vector<unsigned char> out(width * 5);
    EngineProbe engine;
    engine.Create(300, 1);
    engine.Apply(width, 3, 8, first.data(), FIRST_STRIP, out.data());
    // Writing from the start again loses nothing, because the three lines before gave no output;
    // all five rows fit.
    engine.Apply(width, 2, 8, first.data() + 3 * width, LAST_STRIP, out.data());
    const unsigned char second[width] = {200, 201, 202, 203, 204, 205};
    // No Create comes in between. The new line pushes the history up by one, so the repeats of row
    // 14 end at row 5 and the new line lands in row 6.
    EXPECT_EQ(engine.Apply(width, 1, 8, second, FIRST_STRIP, out.data()), 0u);
    for (unsigned int x = 0; x < width; ++x)
    {
        for (int row = 3; row < 6; ++row)
            EXPECT_EQ(engine.m_pLinesY[row * width + x], 14);
        EXPECT_EQ(engine.m_pLinesY[6 * width + x], second[x]);
    }
}

// At 300 dpi and more, white flush lines under a white margin leave the flat
// flag set; an image below 300 dpi that follows must still be filtered.
TEST(SeveralImages, LowResolutionAfterHighResolutionIsFiltered)
{
    const unsigned int width = 48;
    std::vector<unsigned char> high = TestImage(width, 40, 1, width, 21);
    // Whitens the last six rows. The width is a multiple of the alignment, so rows lie width bytes
    // apart without padding.
    std::fill(high.end() - 6 * width, high.end(), 250);
    std::vector<unsigned char> highOut = high;
    EngineProbe engine;
    engine.Create(600, 4);
    ASSERT_TRUE(DescreenInStrips(engine, width, 40, 8, width, high.data(), highOut.data()));
    // Without the flag set, the rest of the test would prove nothing about its leftovers.
    ASSERT_EQ(engine.m_nFlat, 1);

    const Image low = {width, 40, 8, 200, 22};
    const std::vector<unsigned char> filtered = Descreen(engine, low);
    EXPECT_EQ(filtered, DescreenFresh(low));
    // Equality with a fresh engine is not enough: both could pass the image through unfiltered.
    EXPECT_NE(filtered, TestImage(low.width, low.height, 1, StrideOf(low), low.seed));
}
}
