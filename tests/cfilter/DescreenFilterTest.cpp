// The C interface gives the engines' bytes, of both methods, for the whole
// image and for any rows alone, stops when asked, and refuses what it cannot
// take with a sentence.
#include "AdaptiveDescreen.h"
#include "DescreenFilter.h"
#include "PluginStripSchedule.h"
#include "SampleImage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using ::testing::HasSubstr;

namespace
{
// The method constants double as indexes into Sample::expected, so its two slots only hold them
// while their values are 0 and 1.
const int METHODS[] = {ZET_DESCREEN_METHOD_STANDARD, ZET_DESCREEN_METHOD_ADAPTIVE};

// A decoded scan together with the bytes that each method must give for it, in the size and layout
// of its pixels. An empty pixels vector marks a scan that could not be read, and the tests turn
// that into a skip.
struct Sample
{
    SampleImage image;
    // By method: the built-in engine in the Descreen command's strips, the
    // adaptive engine over the whole image in one strip.
    std::vector<unsigned char> expected[2];
};

// Feeds the whole image as the first strip, then closes with a last strip of zero rows and no
// source, which makes the engine give out the rows it had held back. Both calls return a count of
// bytes, and the first count is the offset at which the second call goes on writing.
std::vector<unsigned char> AdaptiveEngineOutput(const SampleImage& image)
{
    std::vector<unsigned char> output(image.pixels.size());
    CImageAdaptiveDescreen engine;
    engine.Create(image.dpi, 1);
    const unsigned bpp = image.channels * 8;
    unsigned long written =
        engine.Apply(image.width, image.height, bpp, image.pixels.data(), CImageAdaptiveDescreen::FIRST_STRIP,
                     output.data());
    written += engine.Apply(image.width, 0, bpp, nullptr, CImageAdaptiveDescreen::LAST_STRIP, output.data() + written);
    // The two calls together must fill the output exactly. This is an EXPECT because the ASSERT
    // macros return without a value and so do not compile in a function that returns one.
    EXPECT_EQ(written, output.size());
    return output;
}

// The sample, or an empty one (with the test skipped) when it is not there.
Sample Load(const std::string& file)
{
    Sample sample;
    std::string error;
    if (!ReadSamplePng(SamplesFolder() + "/" + file, sample.image, error))
        return Sample();
    const SampleImage& image = sample.image;
    // A reference into the sample, so the strips below fill the expected slot in place. It has to
    // be resized before data() is taken, since the engine writes through that bare pointer.
    std::vector<unsigned char>& standard = sample.expected[ZET_DESCREEN_METHOD_STANDARD];
    standard.resize(image.pixels.size());
    CImageDescreen engine;
    engine.Create(image.dpi, 1);
    EXPECT_TRUE(DescreenInStrips(engine, image.width, image.height, image.channels * 8, image.width * image.channels,
                                 image.pixels.data(), standard.data()));
    sample.expected[ZET_DESCREEN_METHOD_ADAPTIVE] = AdaptiveEngineOutput(image);
    // The methods differ, so that each comparison below tells them apart.
    EXPECT_NE(standard, sample.expected[ZET_DESCREEN_METHOD_ADAPTIVE]);
    return sample;
}

// The view borrows the pixels: the SampleImage must outlive it and its vector must not be resized
// meanwhile. The values are matched to the fields by position alone, so swapping two of the
// numbers would still compile.
ZetDescreenImage View(const SampleImage& image)
{
    return {image.pixels.data(), image.width, image.height, image.channels, image.dpi};
}

// The rows test takes the second entry by its index and asks for rows up to 700, so whatever
// stands there needs at least 700 rows.
const char* const SAMPLES[] = {"gray-200dpi-85lpi.png", "color-300dpi-150lpi.png"};

TEST(CFilter, WholeImageIsTheEnginesOutput)
{
    for (const char* file : SAMPLES)
    {
        SCOPED_TRACE(file);
        const Sample sample = Load(file);
        // GTEST_SKIP returns from the test, so the first scan that is not there ends it for the
        // remaining scans too.
        if (sample.image.pixels.empty())
            GTEST_SKIP() << "no sample scans in " << SamplesFolder();
        const ZetDescreenImage image = View(sample.image);
        for (int method : METHODS)
        {
            SCOPED_TRACE(method);
            std::vector<int> percents;
            // The null first callback means that nobody asks to stop. A lambda without captures is
            // needed to convert to a plain C function pointer, so it reaches the vector through
            // the context pointer in the last field.
            const ZetDescreenMonitor monitor = {
                nullptr,
                [](void* context, int percent) { static_cast<std::vector<int>*>(context)->push_back(percent); },
                &percents};
            std::vector<unsigned char> output(sample.image.pixels.size());
            char reason[64] = "";
            ASSERT_EQ(zet_descreen_image(&image, method, 3, &monitor, output.data(), reason, sizeof reason),
                      ZET_DESCREEN_COMPLETED)
                << reason;
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing pixel values, which
            // EXPECT_EQ would do.
            EXPECT_TRUE(output == sample.expected[method]);
            EXPECT_FALSE(percents.empty());
        }
    }
}

// Rows alone, at the image's edges and inside it, equal the whole image's;
// the other rows of the destination stay as they were. The adaptive
// method's ranges start and end off its analysis grid of 128 rows too.
TEST(CFilter, RowsAloneAreTheWholeImagesRows)
{
    const Sample sample = Load(SAMPLES[1]);
    if (sample.image.pixels.empty())
        GTEST_SKIP() << "no sample scans in " << SamplesFolder();
    const ZetDescreenImage image = View(sample.image);
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * image.channels;
    // Each range is half-open: {3, 4} is row 3 alone, and {9, 9} is empty, which must complete and
    // write nothing rather than be refused.
    const struct
    {
        uint32_t first, end;
    } ranges[] = {{0, 1},   {0, 5},     {3, 4},     {4, 11}, {117, 398}, {127, 129}, {300, 700},
                  {image.height - 1, image.height}, {0, image.height}, {9, 9}};
    for (int method : METHODS)
        for (const auto& range : ranges)
        {
            SCOPED_TRACE("method " + std::to_string(method) + ", rows " + std::to_string(range.first) + " to " +
                         std::to_string(range.end));
            const std::vector<unsigned char>& expected = sample.expected[method];
            // The buffer has the size of the whole image, because the filtered rows are expected
            // at their own place in it and not at its start. The fill value marks the rows that
            // were never written.
            std::vector<unsigned char> output(expected.size(), 0xA5);
            char reason[64] = "";
            ASSERT_EQ(zet_descreen_rows(&image, method, range.first, range.end, output.data(), reason, sizeof reason),
                      ZET_DESCREEN_COMPLETED)
                << reason;
            // Counting the differing rows gives one failure with a number for each range, rather
            // than one message for each row.
            std::size_t wrong = 0;
            for (uint32_t row = 0; row < image.height; ++row)
            {
                // For {117, 398} rows 117 to 397 are held against the engine's output, and row 398
                // must still be all fill. For {9, 9} no row counts as filtered, so the whole
                // buffer must be untouched.
                const bool filtered = row >= range.first && row < range.end;
                const unsigned char* got = output.data() + row * row_bytes;
                if (filtered)
                    wrong += std::memcmp(got, expected.data() + row * row_bytes, row_bytes) != 0;
                else
                    wrong += std::vector<unsigned char>(got, got + row_bytes) !=
                             std::vector<unsigned char>(row_bytes, 0xA5);
            }
            EXPECT_EQ(wrong, 0u) << "rows differ";
        }
}

TEST(CFilter, StopsWhenAsked)
{
    const std::vector<unsigned char> pixels(64 * 64 * 3, 128);
    const ZetDescreenImage image = {pixels.data(), 64, 64, 3, 300};
    // The stop callback answers 1 from its first call, so the filter must give up however early it
    // asks.
    const ZetDescreenMonitor monitor = {[](void*) { return 1; }, nullptr, nullptr};
    std::vector<unsigned char> output(pixels.size());
    // A null reason of size 0 is allowed for callers who do not want the sentence.
    EXPECT_EQ(zet_descreen_image(&image, ZET_DESCREEN_METHOD_STANDARD, 2, &monitor, output.data(), nullptr, 0),
              ZET_DESCREEN_CANCELLED);
}

TEST(CFilter, RefusesWithASentence)
{
    const std::vector<unsigned char> pixels(16 * 16 * 3, 200);
    std::vector<unsigned char> output(pixels.size());
    // The reason is a piece that the sentence must contain, so the words around it may change
    // without touching the table.
    const struct
    {
        const char* what;
        ZetDescreenImage image;
        int method;
        uint32_t first, end;
        const char* reason;
    } cases[] = {
        {"unknown method", {pixels.data(), 16, 16, 3, 300}, 7, 0, 16, "unknown method"},
        {"two channels", {pixels.data(), 16, 16, 2, 300}, ZET_DESCREEN_METHOD_STANDARD, 0, 16,
         "only 8-bit grey (1 channel) and RGB (3 channels)"},
        {"no resolution", {pixels.data(), 16, 16, 3, 0}, ZET_DESCREEN_METHOD_STANDARD, 0, 16, "at least 1 dpi"},
        {"adaptive, no resolution", {pixels.data(), 16, 16, 3, 0}, ZET_DESCREEN_METHOD_ADAPTIVE, 0, 16,
         "at least 1 dpi"},
        {"adaptive, rows past the end", {pixels.data(), 16, 16, 1, 300}, ZET_DESCREEN_METHOD_ADAPTIVE, 3, 17,
         "the rows lie outside the image"},
        {"no pixels", {nullptr, 16, 16, 3, 300}, ZET_DESCREEN_METHOD_STANDARD, 0, 16, "no image given"},
        {"rows past the end", {pixels.data(), 16, 16, 3, 300}, ZET_DESCREEN_METHOD_STANDARD, 10, 17,
         "the rows lie outside the image"},
        {"rows backwards", {pixels.data(), 16, 16, 3, 300}, ZET_DESCREEN_METHOD_STANDARD, 10, 9,
         "the rows lie outside the image"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        char reason[128] = "";
        EXPECT_EQ(zet_descreen_rows(&c.image, c.method, c.first, c.end, output.data(), reason, sizeof reason),
                  ZET_DESCREEN_FAILED);
        EXPECT_THAT(reason, HasSubstr(c.reason));
        // The whole-image call takes no range, so only the cases over all 16 rows can be repeated
        // through it. Ranges such as 3 to 17 or 10 to 9 can be expressed through the rows call
        // alone.
        const bool whole_image_case = c.first == 0 && c.end == 16;
        if (whole_image_case)
        {
            char whole_reason[128] = "";
            EXPECT_EQ(zet_descreen_image(&c.image, c.method, 2, nullptr, output.data(), whole_reason,
                                         sizeof whole_reason),
                      ZET_DESCREEN_FAILED);
            // Both entry points must refuse the same image with the very same sentence.
            EXPECT_STREQ(whole_reason, reason);
        }
    }
    // Null means that the method can be used; otherwise the answer is the sentence that says why
    // not.
    EXPECT_STREQ(zet_descreen_method_unavailable(ZET_DESCREEN_METHOD_STANDARD), nullptr);
    EXPECT_STREQ(zet_descreen_method_unavailable(ZET_DESCREEN_METHOD_ADAPTIVE), nullptr);
    EXPECT_THAT(zet_descreen_method_unavailable(7), HasSubstr("unknown method"));
    // A short reason buffer takes the start of the sentence.
    char short_reason[8];
    const ZetDescreenImage no_dpi = {pixels.data(), 16, 16, 3, 0};
    EXPECT_EQ(zet_descreen_image(&no_dpi, ZET_DESCREEN_METHOD_STANDARD, 1, nullptr, output.data(), short_reason,
                                 sizeof short_reason),
              ZET_DESCREEN_FAILED);
    // Seven characters and the terminating zero fill the 8 bytes. The buffer starts uninitialised,
    // so the match also depends on that zero being written.
    EXPECT_STREQ(short_reason, "the res");
}
}
