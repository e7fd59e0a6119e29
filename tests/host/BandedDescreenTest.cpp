// The banded filter of the descreen tool against one engine over the whole
// image in the Descreen command's strips.
#include "BandedDescreen.h"
#include "BitmapAllocation.h"
#include "DirectDescreen.h"
#include "ImageFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

namespace
{
using descreen::Band;
using descreen::BandOutcome;

// A screened scan in miniature: clustered dots of a 4-pixel screen whose
// coverage drifts, flat patches, hard edges and a little noise, so that
// every branch of the detection fires somewhere in every few lines.
imagefiles::BitmapPtr ScreenedBitmap(std::uint32_t width, std::uint32_t height, PixelFormat format,
                                     std::uint32_t resolution, unsigned seed)
{
    imagefiles::BitmapPtr bitmap = imagefiles::AllocateBitmap(width, height, format, resolution);
    const unsigned channels = format == FORMAT_RGB ? 3 : 1;
    // Unsigned arithmetic wraps, so the same size, format and seed give the same pixels on every
    // run and a failing case can be repeated.
    std::uint32_t state = seed * 2654435761u + 7;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (unsigned c = 0; c < channels; ++c)
            {
                // The generator advances once per sample, also where a flat patch or an edge then
                // replaces the value. The noise comes from bits 16 to 19, as the low bits of such
                // a generator repeat after a few steps.
                state = state * 1103515245u + 12345u;
                const unsigned noise = (state >> 16) & 15;
                // Both coverage and cell run from 0 to 15, and a sample is dark while its cell is
                // below the coverage. In row 0 of channel 0, x = 6 has coverage 10 and cell 8, so
                // it is dark (40 to 55); x = 7 has coverage 11 and cell 12, so it is light (215 to
                // 230).
                const unsigned coverage = ((x * 5 + y * 3 + c * 40) / 3) % 16;
                // The sixteen positions of a 4 x 4 tile each get a different cell number. Adding c
                // shifts the screen by one pixel per channel, so the channels of an RGB image are
                // out of phase.
                const unsigned cell = ((x + c) % 4) * 4 + (y % 4);
                unsigned value = cell < coverage ? 40 + noise : 215 + noise;
                if ((x / 9 + y / 7 + c) % 5 == 0)
                    value = 128; // flat
                // Tested after the flat patches, so an edge block wins where the two overlap. A
                // block is 13 x 11 pixels: in row 0 the first one spans x = 39 to 51, with 20 up
                // to x = 44 and 235 from x = 45.
                if ((x / 13 + y / 11) % 7 == 3)
                    value = (x % 13 < 6) ? 20 : 235; // edges
                bitmap->pixels[static_cast<std::size_t>(y) * bitmap->stride + x * channels + c] =
                    static_cast<unsigned char>(value);
            }
    return bitmap;
}

imagefiles::BitmapPtr CopyOf(const BitmapData& source)
{
    // Passing on the source's stride gives both bitmaps the same row layout, which the single
    // memcpy over height times stride depends on.
    imagefiles::BitmapPtr copy = imagefiles::AllocateBitmap(source.width, source.height,
                                                            static_cast<PixelFormat>(source.pixel_format),
                                                            source.resolution, source.stride);
    std::memcpy(copy->pixels, source.pixels, static_cast<std::size_t>(source.height) * source.stride);
    return copy;
}

// The destination starts as the command's copy does, as the source.
std::vector<unsigned char> DescreenInBands(const BitmapData& source, unsigned threads)
{
    imagefiles::BitmapPtr destination = CopyOf(source);
    const descreen::BandResult result = descreen::DescreenInBands(source, *destination, threads, {});
    EXPECT_EQ(result.outcome, BandOutcome::Completed) << result.reason;
    // Whole strides are returned, with any padding at the row ends, so the comparisons with the
    // engine's output cover those bytes too.
    return std::vector<unsigned char>(destination->pixels,
                                      destination->pixels + static_cast<std::size_t>(source.height) * source.stride);
}

// The first row that differs, or -1.
long FirstDifferentRow(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, std::size_t stride)
{
    // Dividing the byte index by the stride gives the row: with a stride of 24, a difference at
    // byte 50 is in row 2.
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return static_cast<long>(i / stride);
    // When one buffer is just the start of the other, the result is the row where the shorter one
    // ends, so a missing tail is not taken for equality.
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()) / stride);
}

const unsigned THREAD_COUNTS[] = {1, 2, 3, 7};

struct ImageKind
{
    PixelFormat format;
    std::uint32_t resolution; // one per detection branch
    std::uint32_t width;
};

// No width here fills a multiple of four bytes: 23 RGB pixels take 69 bytes, for example. The test
// on several strips picks the first three entries by index, so reordering the table changes what
// it covers.
const ImageKind IMAGE_KINDS[] = {
    {FORMAT_RGB, 600, 23}, {FORMAT_GRAY, 600, 17}, {FORMAT_RGB, 300, 9},
    {FORMAT_GRAY, 300, 30}, {FORMAT_RGB, 200, 6},  {FORMAT_GRAY, 150, 1},
};

TEST(BandedDescreen, EqualsTheCommandForEveryBandBoundaryOfSmallImages)
{
    // Up to 7 x 7 rows every band is shorter than its overlap, and the
    // boundaries fall at every distance from the top and bottom edges.
    for (const ImageKind& kind : IMAGE_KINDS)
        for (std::uint32_t height = 1; height <= 60; ++height)
        {
            // The height doubles as the seed, so each height gets its own noise.
            const imagefiles::BitmapPtr source = ScreenedBitmap(kind.width, height, kind.format, kind.resolution, height);
            // The reference does not depend on the thread count, so it is computed once per image
            // and shared by the runs below.
            const std::vector<unsigned char> expected = hosttest::DescreenDirectly(*source);
            for (unsigned threads : THREAD_COUNTS)
            {
                SCOPED_TRACE("format " + std::to_string(kind.format) + ", " + std::to_string(kind.resolution) +
                             " dpi, " + std::to_string(kind.width) + " x " + std::to_string(height) + ", " +
                             std::to_string(threads) + " threads");
                EXPECT_EQ(FirstDifferentRow(DescreenInBands(*source, threads), expected, source->stride), -1);
            }
        }
}

TEST(BandedDescreen, EqualsTheCommandOnImagesOfSeveralStrips)
{
    // 399 rows are one strip for the command, 400 the first with strips of
    // 8, 1013 leaves a remainder.
    for (std::uint32_t height : {399u, 400u, 1013u})
        for (const ImageKind& kind : {IMAGE_KINDS[0], IMAGE_KINDS[1], IMAGE_KINDS[2]})
        {
            const imagefiles::BitmapPtr source =
                ScreenedBitmap(kind.width * 5, height, kind.format, kind.resolution, height);
            const std::vector<unsigned char> expected = hosttest::DescreenDirectly(*source);
            for (unsigned threads : {2u, 7u, 16u})
            {
                SCOPED_TRACE(std::to_string(height) + " rows, " + std::to_string(threads) + " threads");
                EXPECT_EQ(FirstDifferentRow(DescreenInBands(*source, threads), expected, source->stride), -1);
            }
        }
}

TEST(BandedDescreen, EqualsTheCommandOnTheSampleScans)
{
    std::vector<std::string> names;
    // A folder that cannot be opened leaves the list empty, which skips the test below instead of
    // failing it.
    if (DIR* folder = opendir(DESCREEN_SAMPLES_DIR))
    {
        while (const dirent* entry = readdir(folder))
        {
            const std::string name = entry->d_name;
            // The length check comes first because size() - 4 would wrap around for a shorter name
            // such as "..".
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0 &&
                name.find(".truth.") == std::string::npos)
                names.push_back(name);
        }
        closedir(folder);
    }
    if (names.empty())
        GTEST_SKIP() << "no sample scans in " << DESCREEN_SAMPLES_DIR;
    for (const std::string& name : names)
    {
        const imagefiles::LoadedImage sample =
            imagefiles::LoadImageFile(std::string(DESCREEN_SAMPLES_DIR) + "/" + name, imagefiles::LoadOptions());
        const std::vector<unsigned char> expected = hosttest::DescreenDirectly(*sample.bitmap);
        for (unsigned threads : THREAD_COUNTS)
        {
            SCOPED_TRACE(name + ", " + std::to_string(threads) + " threads");
            EXPECT_EQ(FirstDifferentRow(DescreenInBands(*sample.bitmap, threads), expected, sample.bitmap->stride), -1);
        }
    }
}

// Every line of the overlap is needed: with one line less above or below,
// middle bands come out changed at 600 dpi, whose lattices reach furthest.
TEST(BandedDescreen, AShorterOverlapChangesTheBand)
{
    // Entry 0 cuts the overlap above and entry 1 the one below; changed_bands uses the same
    // indices.
    const descreen::BandOverlap shorter[] = {{descreen::EXACT_OVERLAP.above - 1, descreen::EXACT_OVERLAP.below},
                                             {descreen::EXACT_OVERLAP.above, descreen::EXACT_OVERLAP.below - 1}};
    for (PixelFormat format : {FORMAT_RGB, FORMAT_GRAY})
    {
        const imagefiles::BitmapPtr source = ScreenedBitmap(200, 120, format, 600, 3);
        const std::vector<unsigned char> expected = hosttest::DescreenDirectly(*source);
        // Counted anew for each format, so RGB and grey must each show that both sides of the
        // overlap matter.
        int changed_bands[2] = {0, 0};
        // Eight successive starts meet each phase of the 4-row screen twice. A shortened overlap
        // need not alter every band, only at least one of the eight. The bands end at row 77 at
        // the latest, so at least 40 rows remain above and 43 below.
        for (std::uint32_t first = 40; first < 48; ++first)
        {
            SCOPED_TRACE("format " + std::to_string(format) + ", band at " + std::to_string(first));
            const Band band{first, first + 30};
            // Only the band's own rows are compared; the rest of the destination is still the
            // copied source.
            const std::size_t offset = static_cast<std::size_t>(band.first) * source->stride;
            const std::size_t size = static_cast<std::size_t>(band.end - band.first) * source->stride;
            std::atomic<bool> stop(false);
            std::atomic<std::uint64_t> rows(0);
            imagefiles::BitmapPtr exact = CopyOf(*source);
            descreen::DescreenBand(*source, *exact, band, descreen::EXACT_OVERLAP, stop, rows);
            EXPECT_EQ(std::memcmp(exact->pixels + offset, expected.data() + offset, size), 0);
            // The counter takes the band's 30 rows without the overlap. It has to be read here,
            // because the shortened runs below are given the same counter.
            EXPECT_EQ(rows.load(), band.end - band.first);
            for (int i = 0; i < 2; ++i)
            {
                // A fresh copy for each run keeps the exact result, or the other cut's, from
                // hiding a change.
                imagefiles::BitmapPtr cut = CopyOf(*source);
                descreen::DescreenBand(*source, *cut, band, shorter[i], stop, rows);
                changed_bands[i] += std::memcmp(cut->pixels + offset, expected.data() + offset, size) != 0;
            }
        }
        EXPECT_GT(changed_bands[0], 0) << "one line less above never mattered";
        EXPECT_GT(changed_bands[1], 0) << "one line less below never mattered";
    }
}

TEST(BandedDescreen, PlansBandsThatCoverEveryRowOnce)
{
    for (std::uint32_t height : {0u, 1u, 2u, 7u, 8u, 1000u})
        for (unsigned count : {1u, 3u, 8u})
        {
            SCOPED_TRACE(std::to_string(height) + " rows in " + std::to_string(count) + " bands");
            const std::vector<Band> bands = descreen::PlanBands(height, count);
            // There are never more bands than rows: 2 rows in 8 bands give 2, and 0 rows give
            // none.
            EXPECT_EQ(bands.size(), std::min<std::size_t>(height, count));
            std::uint32_t next = 0;
            for (const Band& band : bands)
            {
                // Each band must start where the previous one ended, which rules out gaps and
                // overlaps; with the check of the last end below, every row is covered exactly
                // once.
                EXPECT_EQ(band.first, next);
                EXPECT_LT(band.first, band.end);
                // Keeps the shares even: 1000 rows in 3 bands allow at most 334 each, and 7 rows
                // in 8 bands allow 1.
                EXPECT_LE(band.end - band.first, height / count + 1);
                next = band.end;
            }
            EXPECT_EQ(next, height);
        }
}

TEST(BandedDescreen, ReportsGrowingProgressAndStopsWhenAsked)
{
    const imagefiles::BitmapPtr source = ScreenedBitmap(600, 3000, FORMAT_RGB, 600, 5);
    imagefiles::BitmapPtr destination = CopyOf(*source);
    std::vector<int> percentages;
    descreen::BandMonitor monitor;
    // The vector has no lock, so the test counts on progress calls that do not overlap one another
    // and have ended when DescreenInBands returns.
    monitor.progress = [&](int percent) { percentages.push_back(percent); };
    EXPECT_EQ(descreen::DescreenInBands(*source, *destination, 3, monitor).outcome, BandOutcome::Completed);
    // Sorted here means never falling, so the same percentage may be reported twice.
    EXPECT_TRUE(std::is_sorted(percentages.begin(), percentages.end()));
    for (int percent : percentages)
    {
        EXPECT_GE(percent, 0);
        EXPECT_LE(percent, 100);
    }

    monitor.stop_requested = []() { return true; };
    // The monitor keeps its progress callback for the second run, so the first run's values must
    // go before the check that a cancelled run reports nothing.
    percentages.clear();
    EXPECT_EQ(descreen::DescreenInBands(*source, *destination, 3, monitor).outcome, BandOutcome::Cancelled);
    EXPECT_TRUE(percentages.empty());
}

TEST(BandedDescreen, ABandStopsBeforeItsNextStrip)
{
    const imagefiles::BitmapPtr source = ScreenedBitmap(50, 200, FORMAT_GRAY, 600, 6);
    imagefiles::BitmapPtr destination = CopyOf(*source);
    // The flag is already set when the band starts, so not even the first strip may be filtered.
    std::atomic<bool> stop(true);
    std::atomic<std::uint64_t> rows(0);
    EXPECT_EQ(descreen::DescreenBand(*source, *destination, {0, 200}, descreen::EXACT_OVERLAP, stop, rows).outcome,
              BandOutcome::Cancelled);
    EXPECT_EQ(rows.load(), 0u);
    // The destination began as a copy of the source, so filtered rows would show up as a
    // difference.
    EXPECT_EQ(std::memcmp(destination->pixels, source->pixels, 200 * source->stride), 0);
}

TEST(BandedDescreen, RefusesWhatTheEngineCannotTake)
{
    const imagefiles::BitmapPtr indexed = imagefiles::AllocateBitmap(10, 10, FORMAT_INDEXED, 300);
    imagefiles::BitmapPtr destination = CopyOf(*indexed);
    // A refusal comes back as an outcome with a reason; the test matches only a fragment of that
    // text, so the rest of the wording can change.
    descreen::BandResult result = descreen::DescreenInBands(*indexed, *destination, 2, {});
    EXPECT_EQ(result.outcome, BandOutcome::Failed);
    EXPECT_NE(result.reason.find("only RGB or grey"), std::string::npos) << result.reason;

    // Rows of 13 bytes: the engine would derive a stride of 12.
    const imagefiles::BitmapPtr padded = imagefiles::AllocateBitmap(10, 10, FORMAT_GRAY, 300, 13);
    // CopyOf repeats the 13-byte stride, so source and destination agree and the row layout itself
    // is what gets refused.
    destination = CopyOf(*padded);
    result = descreen::DescreenInBands(*padded, *destination, 2, {});
    EXPECT_EQ(result.outcome, BandOutcome::Failed);
    EXPECT_NE(result.reason.find("rows are laid out"), std::string::npos) << result.reason;
}
}
