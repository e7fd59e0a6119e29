// The descreen tool's banded threading with the adaptive method: the same
// bytes for every thread count as one engine over the whole image.
#include "AdaptiveDescreen.h"
#include "BandedDescreen.h"
#include "BitmapAllocation.h"
#include "ScreenedPage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Copies row by row because the page's rows are packed while the bitmap's start a stride apart,
// which may be longer.
imagefiles::BitmapPtr PageBitmap(const adaptivetest::Page& page, const adaptivetest::PageLayout& layout)
{
    imagefiles::BitmapPtr bitmap = imagefiles::AllocateBitmap(
        layout.width, layout.height, layout.colour ? FORMAT_RGB : FORMAT_GRAY, layout.dpi);
    const std::size_t row_bytes = static_cast<std::size_t>(layout.width) * page.channels;
    for (unsigned y = 0; y < layout.height; ++y)
        std::memcpy(bitmap->pixels + static_cast<std::size_t>(y) * bitmap->stride, &page.scan[y * row_bytes], row_bytes);
    return bitmap;
}

// Drops the padding at the row ends, so that comparing two results looks at pixels only. A colour
// row of 203 pixels is 203 * 24 >> 3 = 609 bytes.
std::vector<unsigned char> Rows(const BitmapData& image)
{
    const std::size_t row_bytes = (static_cast<std::size_t>(image.width) * image.BitsPerPixel()) >> 3;
    std::vector<unsigned char> rows;
    for (std::uint32_t y = 0; y < image.height; ++y)
        rows.insert(rows.end(), image.pixels + static_cast<std::size_t>(y) * image.stride,
                    image.pixels + static_cast<std::size_t>(y) * image.stride + row_bytes);
    return rows;
}

// Builds the expected bytes with a single engine, then runs the banded code at each thread count
// and compares the rows.
TEST(AdaptiveBands, EveryThreadCountGivesTheWholeImageEnginesBytes)
{
    for (bool colour : {false, true})
    {
        SCOPED_TRACE(colour ? "colour" : "grey");
        adaptivetest::PageLayout layout;
        // An odd width makes rows of 203 or 609 bytes, so any row alignment above one byte needs
        // padding.
        layout.width = 203;
        layout.height = 1100;
        layout.lpi = 110;
        layout.colour = colour;
        layout.bars = true;
        const adaptivetest::Page page = adaptivetest::DrawPage(layout);
        const imagefiles::BitmapPtr source = PageBitmap(page, layout);

        // One engine, one strip.
        std::vector<unsigned char> whole(static_cast<std::size_t>(source->height) * source->stride);
        CImageAdaptiveDescreen engine;
        engine.Create(layout.dpi, source->Padding());
        // The first call takes every row but holds some output back; the LAST_STRIP call, with no
        // input, writes the rest directly after it, hence the offset by the bytes written so far.
        unsigned long written = engine.Apply(source->width, source->height, source->BitsPerPixel(), source->pixels,
                                             CImageAdaptiveDescreen::FIRST_STRIP, whole.data());
        written += engine.Apply(source->width, 0, source->BitsPerPixel(), nullptr, CImageAdaptiveDescreen::LAST_STRIP,
                                whole.data() + written);
        ASSERT_EQ(written, whole.size());
        // Given the source's stride, the reference has the layout of the engine's output, so one
        // memcpy moves the whole image.
        imagefiles::BitmapPtr reference = imagefiles::AllocateBitmap(layout.width, layout.height,
                                                                     static_cast<PixelFormat>(source->pixel_format),
                                                                     layout.dpi, source->stride);
        std::memcpy(reference->pixels, whole.data(), whole.size());
        const std::vector<unsigned char> expected = Rows(*reference);
        // Guards against an empty success: had the engine passed the page through unchanged, bands
        // that merely copied it would match too.
        ASSERT_NE(expected, Rows(*source));

        descreen::MethodSettings method;
        method.method = descreen::Method::Adaptive;
        for (unsigned threads : {1u, 2u, 3u, 5u, 8u})
        {
            SCOPED_TRACE(threads);
            // A fresh bitmap for each thread count, so that rows a run failed to write can't be
            // hidden by an earlier run's correct ones.
            imagefiles::BitmapPtr result = imagefiles::AllocateBitmap(
                layout.width, layout.height, static_cast<PixelFormat>(source->pixel_format), layout.dpi, source->stride);
            const descreen::BandResult outcome =
                descreen::DescreenInBands(*source, *result, threads, descreen::BandMonitor(), method);
            // Stops here with the reported reason, as comparing the rows of an incomplete run
            // would tell nothing more.
            ASSERT_EQ(outcome.outcome, descreen::BandOutcome::Completed) << outcome.reason;
            EXPECT_EQ(Rows(*result), expected);
        }
    }
}
}
