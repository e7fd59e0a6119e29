/*
 * Makes bitmap records, paints a repeatable test pattern into them and copies their bytes out for
 * comparison. Sizes are computed as height times stride in std::size_t, so padding is included and
 * the product does not wrap at 32 bits.
 */
#include "TestImages.h"

#include "GlobalHeap.h"

#include <new>

// The caller owns the returned record; if the pixel block is refused, the record is deleted before
// the exception leaves.
BitmapData* NewRecord(std::uint32_t width, std::uint32_t height, std::uint32_t stride, std::int32_t format,
                      std::uint32_t resolution)
{
    BitmapData* record = new BitmapData();
    record->width = width;
    record->height = height;
    record->stride = stride;
    record->pixel_format = format;
    record->resolution = resolution;
    record->pixels =
        static_cast<unsigned char*>(platform::AllocateGlobalBlock(static_cast<std::size_t>(height) * stride));
    if (record->pixels == nullptr)
    {
        delete record;
        throw std::bad_alloc();
    }
    return record;
}

void PaintScreenedPage(BitmapData& record)
{
    const std::uint32_t channels = record.BitsPerPixel() / 8;
    for (std::uint32_t y = 0; y < record.height; ++y)
    {
        unsigned char* row = record.pixels + static_cast<std::size_t>(y) * record.stride;
        // Marks the whole row first; the pixels then overwrite all but the padding.
        for (std::uint32_t i = 0; i < record.stride; ++i)
            row[i] = 0xA5;
        for (std::uint32_t x = 0; x < record.width; ++x)
        {
            const bool dot = (x % 4 < 2) == (y % 4 < 2);
            const bool bar = x % 37 < 3;
            for (std::uint32_t c = 0; c < channels; ++c)
            {
                const unsigned ramp = (x * 3 + y * 2 + c * 40) % 160;
                // Bars are 10, dots 40 to 119, the ground 200 to 239, so no painted byte equals
                // the marker 0xA5 (165). At x = 6, y = 0, c = 0 the ramp is 18 and the ground 204.
                row[x * channels + c] = static_cast<unsigned char>(bar ? 10 : (dot ? 40 + ramp / 2 : 200 + ramp / 4));
            }
        }
    }
}

std::vector<unsigned char> PixelsOf(const BitmapData& record)
{
    const std::size_t size = static_cast<std::size_t>(record.height) * record.stride;
    return std::vector<unsigned char>(record.pixels, record.pixels + size);
}
