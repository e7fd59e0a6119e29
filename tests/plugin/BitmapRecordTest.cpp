/*
 * Checks the bitmap record directly, without a script state: the row values derived from its
 * header, and what a copy takes over, owns or refuses. The header tests fill in only the fields
 * the calculation reads and need no pixels. The copy tests hold source and copy in separate
 * owners, so both are destroyed and a shared pixel block would be released twice.
 */
#include "BitmapData.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
struct PaddingCase
{
    std::int32_t format;
    std::uint32_t width;
    std::uint32_t stride;
    std::uint32_t expected;
};

TEST(BitmapRecord, PaddingIsOneMoreThanTheUnusedRowBytes)
{
    // The used row bytes are width * bits / 8 rounded down, and the result is stride - used + 1.
    // Nine one-bit pixels count as 1 byte, so 4 - 1 + 1 = 4. In the last row 4 - 8 + 1 = -3, which
    // is 0xFFFFFFFD in 32 bits.
    const PaddingCase cases[] = {
        {FORMAT_RGB, 5, 16, 2},
        {FORMAT_RGB, 4, 12, 1},
        {FORMAT_GRAY, 6, 8, 3},
        {FORMAT_BW, 9, 4, 4},
        {0, 3, 12, 1},
        // Unsigned arithmetic: a stride shorter than the row wraps around.
        {FORMAT_GRAY, 8, 4, 0xFFFFFFFDu},
    };
    for (const PaddingCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " width " << c.width << " stride " << c.stride);
        BitmapData record;
        record.pixel_format = c.format;
        record.width = c.width;
        record.stride = c.stride;
        EXPECT_EQ(record.Padding(), c.expected);
    }
}

TEST(BitmapRecord, BitsPerPixelByFormatCode)
{
    // Each pair is a format code and its bits per pixel. Codes 7 and 9 and those far outside on
    // both sides, -1 and 100, must give 0.
    const std::pair<std::int32_t, std::uint32_t> cases[] = {{0, 32}, {1, 32}, {2, 32}, {3, 24}, {4, 24},
                                                            {5, 8},  {6, 1},  {7, 0},  {8, 8},  {9, 0},
                                                            {-1, 0}, {100, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.first);
        BitmapData record;
        record.pixel_format = c.first;
        EXPECT_EQ(record.BitsPerPixel(), c.second);
    }
}

TEST(BitmapRecord, CopyOfRgbHasItsOwnPixelsAndNoPalette)
{
    std::unique_ptr<BitmapData> source(NewRecord(5, 3, 16, FORMAT_RGB, 300));
    // The 48 bytes are 3 rows of 16, padding included. The values start at 1, so bytes left at
    // zero in the copy would show.
    for (int i = 0; i < 48; ++i)
        source->pixels[i] = static_cast<unsigned char>(i + 1);
    // Palette data is put into an RGB record on purpose: the copy must drop it and keep its own
    // empty palette.
    source->palette.count = 7;
    source->palette.entries[3] = {1, 2, 3};
    source->palette_extra = 99;

    std::unique_ptr<BitmapData> copy(new BitmapData(*source));
    EXPECT_EQ(copy->width, 5u);
    EXPECT_EQ(copy->height, 3u);
    EXPECT_EQ(copy->stride, 16u);
    EXPECT_EQ(copy->pixel_format, FORMAT_RGB);
    EXPECT_EQ(copy->resolution, 300u);
    // This has to stop the test on failure, since comparing a block with itself would pass.
    ASSERT_NE(copy->pixels, source->pixels);
    EXPECT_EQ(std::memcmp(copy->pixels, source->pixels, 48), 0);
    EXPECT_EQ(copy->palette.count, 0u);
    EXPECT_EQ(copy->palette.entries[3].red, 0);
    EXPECT_EQ(copy->palette_extra, 0);
}

TEST(BitmapRecord, CopyOfIndexedTakesTheWholePalette)
{
    std::unique_ptr<BitmapData> source(NewRecord(4, 2, 4, FORMAT_INDEXED));
    // Only 16 entries are in use, but all 256 differ from one another and must arrive in the copy.
    source->palette.count = 16;
    for (int i = 0; i < 256; ++i)
        source->palette.entries[i] = {static_cast<unsigned char>(i), static_cast<unsigned char>(255 - i), 7};
    source->palette_extra = 1234;

    std::unique_ptr<BitmapData> copy(new BitmapData(*source));
    EXPECT_EQ(copy->palette.count, 16u);
    EXPECT_EQ(std::memcmp(copy->palette.entries, source->palette.entries, sizeof source->palette.entries), 0);
    EXPECT_EQ(copy->palette_extra, 1234);
}

TEST(BitmapRecord, CopyOfAnEmptyImageStillOwnsABlock)
{
    BitmapData source;
    source.pixel_format = FORMAT_GRAY;
    // Width plays no part in the size of the copy, which comes from height and stride; both keep
    // their defaults here.
    source.width = 10;
    std::unique_ptr<BitmapData> copy(new BitmapData(source));
    EXPECT_NE(copy->pixels, nullptr);
}

// The size is height × stride in 64 bits: a 32-bit product of this record is
// 0, which would give a buffer far too short for the rows.
TEST(BitmapRecord, CopyTooLargeForMemoryThrowsMemoryFull)
{
    BitmapData source;
    source.pixel_format = FORMAT_GRAY;
    source.width = 1u << 28;
    source.stride = 1u << 28;
    source.height = 1u << 28;
    unsigned char pixel = 0;
    // One byte can stand for the whole image because the allocation of 2^56 bytes fails before any
    // pixel is copied.
    source.pixels = &pixel;
    const char* thrown = nullptr;
    try
    {
        std::unique_ptr<BitmapData> copy(new BitmapData(source));
    }
    catch (const char* text)
    {
        // The exception is a plain C string, not std::bad_alloc; another type would pass this
        // handler and fail the test.
        thrown = text;
    }
    // The pointer refers to a local variable that the record must not release. It is cleared
    // before the assertion, which may leave the function early.
    source.pixels = nullptr;
    ASSERT_NE(thrown, nullptr);
    EXPECT_STREQ(thrown, "memory full");
}
}
