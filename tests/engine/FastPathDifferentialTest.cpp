// The fast line kernels against the stage-by-stage procedure, the oracle:
// random and screened-like images of many widths, resolutions, alignments and
// strip schedules, several images on one engine, compared byte for byte,
// result for result and in every piece of engine state after every call.
#include "EngineProbe.h"
#include "SampleImage.h"
#include "ScopedEngineKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
// Result of Apply that signals failure. It must be ruled out before a result is added to an output
// offset.
const unsigned long FAILED = 0xFFFFFFFFul;

// A test picture in memory. Rows start stride bytes apart, so pixel data has to be addressed
// through stride and not through width.
struct Image
{
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int bpp = 8;
    // Bytes from one row to the next, padding included.
    std::size_t stride = 0;
    std::vector<unsigned char> pixels;
};

// The kinds of picture to paint. Failure traces print the enumerator's number, so the order
// matters when reading them.
enum class Content
{
    Noise,
    Gradient,
    Halftone,
    Strokes,
    Flat,
    HalftoneWithFlat
};
// Random picks index this table, so a new kind is drawn only once it is listed here too.
const Content ALL_CONTENT[] = {Content::Noise,   Content::Gradient, Content::Halftone,
                               Content::Strokes, Content::Flat,     Content::HalftoneWithFlat};

// The grey value of a content kind at (x, y); colour images take three
// shifted copies, so that chroma varies too.
class Painter
{
public:
    // The painter keeps a reference to the caller's generator, which must outlive it. All
    // parameters are drawn whatever the content, so adding or removing a draw changes every later
    // picture made from the same seed.
    Painter(Content content, std::mt19937& random) : m_content(content), m_random(random)
    {
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        // Screen period from 2 up to just under 8 pixels.
        m_period = 2.0 + 6.0 * unit(m_random);
        m_angle = unit(m_random) * 3.14159;
        m_level = static_cast<int>(unit(m_random) * 255.0);
        // Six bars with corners in columns 0 to 79 and rows 0 to 29, 1 to 4 pixels wide and 1 to
        // 20 high. In a small image some may lie wholly outside.
        for (int i = 0; i < 6; ++i)
            m_strokes.push_back({static_cast<int>(unit(m_random) * 80), static_cast<int>(unit(m_random) * 30),
                                 1 + static_cast<int>(unit(m_random) * 4), 1 + static_cast<int>(unit(m_random) * 20)});
    }

    unsigned char At(int x, int y, int channel)
    {
        // Ranges from -3 to 3. It is drawn before the switch, so each call uses up one number even
        // where the noise goes unused.
        const int noise = static_cast<int>(m_random() % 7) - 3;
        switch (m_content)
        {
        case Content::Noise:
            return static_cast<unsigned char>(m_random());
        case Content::Gradient:
            // The ramp wraps and so also contains hard edges: in row 3 of channel 0, x = 80 gives
            // 255 and x = 81 gives 258 % 256 = 2, before noise.
            return Clamp((x * 3 + y * 5 + channel * 40) % 256 + noise);
        case Content::Halftone:
            // Each channel samples the screen one pixel further along, which puts colour fringes
            // on the dots.
            return Dot(x + channel, y, noise);
        case Content::Strokes:
            // Overlapping bars need no order, since each would return the same ink: 20, 50 or 80
            // by channel, plus noise, on paper of 235.
            for (const Stroke& s : m_strokes)
                if (x >= s.x && x < s.x + s.width && y >= s.y && y < s.y + s.height)
                    return Clamp(20 + channel * 30 + noise);
            return Clamp(235 + noise);
        case Content::Flat:
            return Clamp(m_level + channel * 10 + noise);
        case Content::HalftoneWithFlat:
            // Bands of 20 columns alternate between dots and a flat tone. Integer division narrows
            // the flat noise to -1 to 1, so one line crosses from screened to calm areas several
            // times if it is wide enough.
            return x % 40 < 20 ? Dot(x, y + channel, noise) : Clamp(m_level + noise / 2);
        }
        return 0;
    }

private:
    struct Stroke
    {
        int x, y, width, height;
    };

    static unsigned char Clamp(int value)
    {
        // Limiting before the cast keeps noise from wrapping: -3 becomes 0 and not 253.
        return static_cast<unsigned char>(std::min(255, std::max(0, value)));
    }

    // A rotated dot screen of the image's tone.
    unsigned char Dot(int x, int y, int noise) const
    {
        // The pixel position in rotated axes, measured in screen periods.
        const double u = (x * std::cos(m_angle) + y * std::sin(m_angle)) / m_period;
        const double v = (-x * std::sin(m_angle) + y * std::cos(m_angle)) / m_period;
        // The product lies between -1 and 1 and peaks at the dot centres.
        const double cell = std::cos(u * 6.28318) * std::cos(v * 6.28318);
        // The level sets the threshold, and a higher level gives a darker picture: level 0
        // compares with -1 and leaves nearly everything at 230, while level 254 compares with
        // about 0.98 and leaves nearly everything at 25.
        return Clamp((cell > (m_level - 128) / 128.0 ? 230 : 25) + noise);
    }

    Content m_content;
    // Shared with the caller, so painting advances the generator that later also picks the strip
    // heights.
    std::mt19937& m_random;
    double m_period;
    double m_angle;
    int m_level;
    std::vector<Stroke> m_strokes;
};

// Builds a padded picture in the row layout that the engine is told of through Create, so the
// alignment given here must be the one the engines were created with.
Image MakeImage(unsigned int width, unsigned int height, unsigned int bpp, unsigned int alignment, Content content,
                std::mt19937& random)
{
    Image image;
    image.width = width;
    image.height = height;
    image.bpp = bpp;
    // For alignments that are not a power of two the mask has gaps: alignment 3 gives 23, which
    // clears bits 0 to 2 and 4.
    const std::uint32_t mask = 8u * alignment - 1u;
    // Adding the mask and clearing its bits removes at most what was added, so the stride always
    // covers the pixels. The mask's low three bits are set for each alignment, so the shift to
    // bytes loses nothing. With width 6, 24 bpp and alignment 3: 144 + 23 = 167, cleared to 160,
    // is 20 bytes.
    image.stride = ((width * bpp + mask) & ~mask) >> 3;
    // Padding bytes stay 0, since the loops below write pixels only.
    image.pixels.assign(image.stride * height, 0);
    Painter painter(content, random);
    const unsigned int channels = bpp / 8;
    for (unsigned int y = 0; y < height; ++y)
        for (unsigned int x = 0; x < width; ++x)
            for (unsigned int c = 0; c < channels; ++c)
                image.pixels[y * image.stride + x * channels + c] =
                    painter.At(static_cast<int>(x), static_cast<int>(y), static_cast<int>(c));
    return image;
}

// Compares two engines after the same call. Most checks let the test go on, so one run lists all
// the members that differ, but unequal buffer widths end the comparison because the array sizes
// below depend on them.
void ExpectSameState(const EngineProbe& expected, const EngineProbe& actual)
{
    EXPECT_EQ(expected.m_nFlatNext, actual.m_nFlatNext);
    EXPECT_EQ(expected.m_nFlat, actual.m_nFlat);
    // The addresses are compared, not the contents: both engines must have selected the very same
    // threshold table.
    EXPECT_EQ(expected.m_pMonoTh, actual.m_pMonoTh);
    EXPECT_EQ(expected.m_pColorTh, actual.m_pColorTh);
    // Columns 0 and 1 of the windows are left out of the comparison.
    for (int row = 0; row < 7; ++row)
        for (int column = 2; column <= 10; ++column)
        {
            EXPECT_EQ(expected.m_nWindowY[row][column], actual.m_nWindowY[row][column]) << row << "," << column;
            EXPECT_EQ(expected.m_nWindowCb[row][column], actual.m_nWindowCb[row][column]) << row << "," << column;
            EXPECT_EQ(expected.m_nWindowCr[row][column], actual.m_nWindowCr[row][column]) << row << "," << column;
        }
    EXPECT_EQ(expected.m_nSavedCb, actual.m_nSavedCb);
    EXPECT_EQ(expected.m_nSavedCr, actual.m_nSavedCr);
    // A fatal check leaves only this function, before the arrays are read with a size that fits
    // just one of the engines.
    ASSERT_EQ(expected.m_nLinesWidth, actual.m_nLinesWidth);
    ASSERT_EQ(expected.m_nFlagsWidth, actual.m_nFlagsWidth);
    // Two missing buffers count as equal, a missing one against a present one does not. Checking
    // for null first keeps std::equal away from null pointers.
    auto same = [](const unsigned char* a, const unsigned char* b, std::size_t size) {
        return (a == nullptr && b == nullptr) ||
               (a != nullptr && b != nullptr && std::equal(a, a + size, b));
    };
    // Seven history lines per plane, and below two rows of flags per history.
    const std::size_t lines = 7u * expected.m_nLinesWidth;
    const std::size_t flags = 2u * expected.m_nFlagsWidth;
    EXPECT_TRUE(same(expected.m_pLinesY, actual.m_pLinesY, lines));
    EXPECT_TRUE(same(expected.m_pLinesCb, actual.m_pLinesCb, lines));
    EXPECT_TRUE(same(expected.m_pLinesCr, actual.m_pLinesCr, lines));
    EXPECT_TRUE(same(expected.m_pFlagsLow, actual.m_pFlagsLow, flags));
    EXPECT_TRUE(same(expected.m_pFlagsHigh, actual.m_pFlagsHigh, flags));
    EXPECT_EQ(expected.m_byPendingLow[0], actual.m_byPendingLow[0]);
    EXPECT_EQ(expected.m_byPendingLow[1], actual.m_byPendingLow[1]);
    EXPECT_EQ(expected.m_byPendingHigh[0], actual.m_byPendingHigh[0]);
    EXPECT_EQ(expected.m_byPendingHigh[1], actual.m_byPendingHigh[1]);
    EXPECT_EQ(expected.m_nDpi, actual.m_nDpi);
    EXPECT_EQ(expected.m_nLineCount, actual.m_nLineCount);
    EXPECT_EQ(expected.m_nAlignment, actual.m_nAlignment);
}

// One engine on the stage-by-stage procedure and one per fast kernel, fed
// the same calls; every call's result and the engines' state must agree.
class EngineSet
{
public:
    // Engine i belongs to kernel i throughout, so an engine's state only ever comes from its own
    // kernel.
    EngineSet() : m_kernels(AvailableFastKernels())
    {
        for (std::size_t i = 0; i < m_kernels.size(); ++i)
            m_fast.push_back(std::make_unique<EngineProbe>());
    }

    // Read from the reference, whose width the state comparison requires the others to share.
    unsigned int LinesWidth() const
    {
        return m_reference.m_nLinesWidth;
    }

    std::size_t FastCount() const
    {
        return m_kernels.size();
    }

    // All engines need the same settings, or the first comparison would report differences that
    // have nothing to do with the kernels.
    void Create(unsigned int dpi, unsigned int alignment)
    {
        m_reference.Create(dpi, alignment);
        for (auto& engine : m_fast)
            engine->Create(dpi, alignment);
    }

    // destinations[0] is the reference's, then one per fast kernel; null
    // destinations make size queries.
    unsigned long Apply(const Image& image, unsigned long height, const unsigned char* source, FilterStage stage,
                        const std::vector<unsigned char*>& destinations)
    {
        unsigned long expected = 0;
        {
            // The inner block ends this kernel selection before the loop makes its own.
            ScopedEngineKernel kernel(EngineKernel::StageByStage);
            expected = m_reference.Apply(image.width, height, image.bpp, source, stage, destinations[0]);
        }
        for (std::size_t i = 0; i < m_kernels.size(); ++i)
        {
            SCOPED_TRACE(EngineKernelName(m_kernels[i]));
            ScopedEngineKernel kernel(m_kernels[i]);
            // The results are compared without stopping, so the remaining kernels still run on
            // this strip and stay in step with the reference.
            EXPECT_EQ(m_fast[i]->Apply(image.width, height, image.bpp, source, stage, destinations[i + 1]), expected);
            // Size queries pass through here as well, so a kernel that changes state during a
            // query in a way the reference does not is caught at once.
            ExpectSameState(m_reference, *m_fast[i]);
        }
        // Callers advance all outputs by the reference's result, which keeps the offsets equal
        // even when a fast kernel has returned something else.
        return expected;
    }

    // Sets a member on every engine, as a derived class might.
    template <typename Change>
    void ChangeAll(Change change)
    {
        // The callable runs once per engine, so it must make the same change each time. One that
        // draws from a shared generator would give each engine different values.
        change(m_reference);
        for (auto& engine : m_fast)
            change(*engine);
    }

private:
    std::vector<EngineKernel> m_kernels;
    EngineProbe m_reference;
    std::vector<std::unique_ptr<EngineProbe>> m_fast;
};

// Feeds a whole image in random strips (with size queries on the way) and
// compares the outputs, padding bytes included.
void RunImage(EngineSet& engines, const Image& image, std::mt19937& random, unsigned int longestStrip)
{
    // Output 0 is the reference's, and output i belongs to fast kernel i - 1.
    const std::size_t outputs = engines.FastCount() + 1;
    // The 64 spare bytes and the 0x5A pattern make stray writes visible: a byte touched by one
    // kernel but not by the reference differs in the final comparison.
    const std::size_t size = image.stride * image.height + 64;
    std::vector<std::vector<unsigned char>> out(outputs, std::vector<unsigned char>(size, 0x5A));
    std::vector<std::size_t> written(outputs, 0);
    // Rebuilds the pointers from the current offsets, so it has to be called anew after each
    // advance.
    auto destinations = [&]() {
        std::vector<unsigned char*> pointers;
        for (std::size_t i = 0; i < outputs; ++i)
            pointers.push_back(out[i].data() + written[i]);
        return pointers;
    };
    const std::vector<unsigned char*> queries(outputs, nullptr);
    // The last call brings no rows, or the last few.
    const unsigned int lastRows =
        random() % 3 == 0 ? std::min(image.height - 1, 1 + static_cast<unsigned int>(random() % 3)) : 0;
    unsigned int row = 0;
    // Only the first strip carries this stage, together with any size query made for it.
    FilterStage stage = FIRST_STRIP;
    // At least one row is left for this loop, because the rows held back are limited to height -
    // 1. A one-row image holds none back, so there is always a first strip before the last call.
    while (row < image.height - lastRows)
    {
        // A strip has 1 to longestStrip rows, cut to what remains: with 2 rows left and a draw of
        // 5, it has 2.
        const unsigned int height =
            std::min(image.height - lastRows - row, 1 + static_cast<unsigned int>(random() % longestStrip));
        const unsigned char* source = image.pixels.data() + row * image.stride;
        // Now and then the strip is preceded by a query with the same arguments and null
        // destinations, and the real call must then still agree.
        if (random() % 4 == 0)
            engines.Apply(image, height, source, stage, queries);
        const unsigned long advanced = engines.Apply(image, height, source, stage, destinations());
        // Checked before the result is added, since the failure value would push the output
        // pointers far outside their buffers.
        ASSERT_NE(advanced, FAILED);
        for (std::size_t& w : written)
            w += advanced;
        row += height;
        stage = MIDDLE_STRIP;
    }
    // Null when no rows are held back, so the final call then has no source at all.
    const unsigned char* lastSource = lastRows > 0 ? image.pixels.data() + row * image.stride : nullptr;
    // Without a source the height still varies from 0 to 2, so the kernels must also agree on a
    // row count that comes with no data.
    const unsigned long lastHeight = lastRows > 0 ? lastRows : random() % 3;
    if (random() % 4 == 0)
        engines.Apply(image, lastHeight, lastSource, LAST_STRIP, queries);
    ASSERT_NE(engines.Apply(image, lastHeight, lastSource, LAST_STRIP, destinations()), FAILED);
    // Whole buffers are compared, including row padding and the spare bytes at the end.
    for (std::size_t i = 1; i < outputs; ++i)
        EXPECT_TRUE(out[i] == out[0]) << "output of fast kernel " << i;
}

// Besides the very narrow lines, the widths gather around multiples of 8, with the values one
// below and one above, such as 63, 64 and 65.
const unsigned int WIDTHS[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 15, 16, 17, 23,
                               31, 32, 33, 39, 40, 41, 47, 48, 49, 63, 64, 65, 71, 72, 73, 100, 129};
// Both sides of the limits at 300 and 600 dpi are present, as those are where the choice of
// smoothing changes.
const unsigned int DPIS[] = {0, 150, 299, 300, 451, 599, 600, 1200};
// Alignment 3 is the one whose mask has gaps.
const unsigned int ALIGNMENTS[] = {1, 2, 3, 4, 8};

// The parameter is the seed of the random generator.
class FastPathDifferential : public ::testing::TestWithParam<unsigned int>
{
protected:
    // Skipping in SetUp keeps the test body from running, so a machine without fast kernels
    // reports a skip and not an empty success.
    void SetUp() override
    {
        if (AvailableFastKernels().empty())
            GTEST_SKIP() << "no fast kernel available";
    }
};

// Each seed runs a series of engines, each through one to three images of
// varying width, kind and resolution.
TEST_P(FastPathDifferential, RandomImagesAndSchedulesMatchTheOracle)
{
    // One generator supplies settings, pixels and strip schedules, so the seed alone names a
    // failing run. Inserting a draw anywhere changes everything after it.
    std::mt19937 random(GetParam());
    for (int series = 0; series < 20; ++series)
    {
        // New engines per series, but kept across its images, so buffers and flags left by one
        // image meet the next one's width and depth.
        EngineSet engines;
        unsigned int alignment = 1;
        const int images = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < images; ++i)
        {
            // A later image without Create keeps the resolution and the
            // alignment of the one before.
            if (i == 0 || random() % 2 == 0)
            {
                alignment = ALIGNMENTS[random() % std::size(ALIGNMENTS)];
                engines.Create(DPIS[random() % std::size(DPIS)], alignment);
            }
            const unsigned int width = WIDTHS[random() % std::size(WIDTHS)];
            const unsigned int height = 1 + static_cast<unsigned int>(random() % 14);
            const unsigned int bpp = random() % 2 == 0 ? 24 : 8;
            const Content content = ALL_CONTENT[random() % std::size(ALL_CONTENT)];
            SCOPED_TRACE(testing::Message() << "series " << series << " image " << i << ": width " << width
                                            << ", height " << height << ", bpp " << bpp << ", content "
                                            << static_cast<int>(content) << ", alignment " << alignment);
            const Image image = MakeImage(width, height, bpp, alignment, content, random);
            RunImage(engines, image, random, 1 + static_cast<unsigned int>(random() % 6));
            // Stops at the first image that differs, since the engines have parted by then and
            // later mismatches would only follow from it.
            if (HasFatalFailure() || HasFailure())
                return;
        }
    }
}

// The upper end is excluded, so the seeds are 1 to 24.
INSTANTIATE_TEST_SUITE_P(Seeds, FastPathDifferential, ::testing::Range(1u, 25u));

// State that only a derived class or an earlier image can leave: a flat
// flag below the detection resolutions, switched-off lattice tests, flag
// histories of another width, and an image whose FIRST_STRIP keeps the
// previous image's histories.
TEST(FastPathDifferentialState, StateLeftByOthersIsHonoured)
{
    if (AvailableFastKernels().empty())
        GTEST_SKIP() << "no fast kernel available";
    std::mt19937 random(99);
    // Eight rounds combine two first resolutions, grey and colour narrow images, and both later
    // resolutions.
    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE(round);
        EngineSet engines;
        // Even rounds start at 600 dpi and odd ones at 300.
        engines.Create(round % 2 == 0 ? 600 : 300, 4);
        const Image wide = MakeImage(90, 12, 24, 4, Content::Halftone, random);
        RunImage(engines, wide, random, 4);
        // Shrinking keeps stale flags in the last column of the flag rows.
        const Image narrow = MakeImage(37 + round, 9, round % 3 == 0 ? 8 : 24, 4, Content::Strokes, random);
        RunImage(engines, narrow, random, 3);
        // Flags of 0 and 1 anywhere in the histories and pending pairs, the
        // column beyond the line included.
        const std::uint32_t flagSeed = random();
        engines.ChangeAll([flagSeed](EngineProbe& engine) {
            // A fresh generator per engine repeats the same sequence. Sharing one would plant
            // different flags in each engine and make the comparison meaningless.
            std::mt19937 flags(flagSeed);
            // Covers both rows of each flag history at the width the engine has at this moment.
            for (unsigned int i = 0; i < 2 * engine.m_nFlagsWidth; ++i)
            {
                engine.m_pFlagsLow[i] = static_cast<unsigned char>(flags() % 2);
                engine.m_pFlagsHigh[i] = static_cast<unsigned char>(flags() % 2);
            }
            engine.m_byPendingLow[1] = static_cast<unsigned char>(flags() % 2);
            engine.m_byPendingHigh[1] = static_cast<unsigned char>(flags() % 2);
        });
        // Using the engines' present line width lets this image start on the histories just
        // planted.
        RunImage(engines, MakeImage(engines.LinesWidth(), 6, 8, 4, Content::Noise, random), random, 2);
        // Rounds 0 to 3 go on at 1200 dpi, rounds 4 to 7 at 200, where the flat flag is then set
        // by hand.
        engines.Create(round >= 4 ? 200 : 1200, 2);
        // Create clears the flat flags; a derived class may set them again.
        if (round >= 4)
            engines.ChangeAll([](EngineProbe& engine) { engine.m_nFlat = 1; });
        // The masks are static and so shared by all engines, reference included. Rounds 0 to 6
        // switch off each of the indices 0 to 6 once, and round 7 returns to index 0.
        const unsigned char savedMask = CImageDescreen::CC_MASK[round % 7];
        CImageDescreen::CC_MASK[round % 7] = 0;
        RunImage(engines, MakeImage(70, 10, 24, 2, Content::HalftoneWithFlat, random), random, 5);
        // Must be put back before the next round, or the change would leak into other tests. A
        // fatal check inside RunImage returns only from RunImage, so this line is still reached.
        CImageDescreen::CC_MASK[round % 7] = savedMask;
    }
}

// Pending flags set between two strips of one image enter the next line's
// flag history.
TEST(FastPathDifferentialState, PendingFlagsSetBetweenStripsAreHonoured)
{
    if (AvailableFastKernels().empty())
        GTEST_SKIP() << "no fast kernel available";
    std::mt19937 random(5);
    // One resolution for each band: below 300, from 300, and from 600.
    for (unsigned int dpi : {200u, 300u, 600u})
    {
        SCOPED_TRACE(dpi);
        EngineSet engines;
        engines.Create(dpi, 1);
        const Image image = MakeImage(45, 12, 24, 1, Content::Strokes, random);
        std::vector<std::vector<unsigned char>> out(engines.FastCount() + 1,
                                                    std::vector<unsigned char>(image.pixels.size(), 0));
        // The same offset serves all outputs, since each advances by the reference's result.
        auto at = [&](std::size_t offset) {
            std::vector<unsigned char*> pointers;
            for (auto& o : out)
                pointers.push_back(o.data() + offset);
            return pointers;
        };
        // The 12 rows are fed as 5, 1 and 6, with the flags changed after the first strip.
        std::size_t written = engines.Apply(image, 5, image.pixels.data(), FIRST_STRIP, at(0));
        // Both low entries are set but only the second high one, so mixing up the two pairs or
        // their entries can show.
        engines.ChangeAll([](EngineProbe& engine) {
            engine.m_byPendingLow[0] = engine.m_byPendingLow[1] = 1;
            engine.m_byPendingHigh[1] = 1;
        });
        // One line, so that the flags it moves are still in the state compared.
        written += engines.Apply(image, 1, image.pixels.data() + 5 * image.stride, MIDDLE_STRIP, at(written));
        written += engines.Apply(image, 6, image.pixels.data() + 6 * image.stride, MIDDLE_STRIP, at(written));
        // Closes the image with no further rows and no source.
        engines.Apply(image, 0, nullptr, LAST_STRIP, at(written));
        for (std::size_t i = 1; i < out.size(); ++i)
            EXPECT_TRUE(out[i] == out[0]);
    }
}

// Crops of the sample scans at each resolution band.
TEST(FastPathDifferentialSamples, SampleCropsMatchTheOracle)
{
    if (AvailableFastKernels().empty())
        GTEST_SKIP() << "no fast kernel available";
    const char* const FILES[] = {"color-300dpi-150lpi.png", "color-600dpi-150lpi.png", "gray-200dpi-85lpi.png",
                                 "gray-600dpi-133lpi.png"};
    std::mt19937 random(7);
    for (const char* file : FILES)
    {
        const std::filesystem::path path = std::filesystem::path(SamplesFolder()) / file;
        // The skip leaves the test function, so one missing scan also ends the run for the files
        // after it.
        if (!std::filesystem::exists(path))
            GTEST_SKIP() << "sample scans not found at " << path;
        SampleImage sample;
        std::string error;
        ASSERT_TRUE(ReadSamplePng(path.string(), sample, error)) << error;
        Image crop;
        crop.width = std::min(sample.width, 240u);
        crop.height = std::min(sample.height, 60u);
        crop.bpp = sample.channels * 8;
        // Rounds the row up to 4 bytes, in step with the alignment of 4 given to Create below: 50
        // colour pixels take 150 bytes and get a stride of 152.
        crop.stride = (crop.width * sample.channels + 3) / 4 * 4;
        crop.pixels.assign(crop.stride * crop.height, 0);
        // The crop is taken from the middle of the scan. A scan smaller than 240 × 60 is used in
        // full along that side.
        const unsigned int left = (sample.width - crop.width) / 2;
        const unsigned int top = (sample.height - crop.height) / 2;
        // The sample's rows are read as tightly packed, while those of the crop are padded, so
        // each row is copied on its own.
        for (unsigned int y = 0; y < crop.height; ++y)
            std::copy_n(sample.pixels.begin() + ((top + y) * sample.width + left) * sample.channels,
                        crop.width * sample.channels, crop.pixels.begin() + y * crop.stride);
        // The scan's own resolution comes first. If it equals one of the fixed values, that value
        // runs twice, but with another strip schedule because the generator has moved on.
        for (unsigned int dpi : {sample.dpi, 200u, 300u, 600u})
        {
            SCOPED_TRACE(testing::Message() << file << " at " << dpi << " dpi");
            EngineSet engines;
            engines.Create(dpi, 4);
            RunImage(engines, crop, random, 7);
        }
    }
}
}
