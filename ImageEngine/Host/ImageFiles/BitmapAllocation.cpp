/*
 * Works out row sizes and builds image records in checked steps: format, stride and total size are
 * all validated before the record and its pixel block are allocated, and failed checks surface as
 * ImageFileError.
 */
#include "BitmapAllocation.h"

#include "GlobalHeap.h"

#include <cstdint>
#include <limits>
#include <new>
#include <string>

namespace imagefiles
{
namespace
{
// Only the formats a record can hold pixels of are made here.
unsigned CheckedBitsPerPixel(PixelFormat format)
{
    // RowBytes and AlignedStride both come through here, so they throw on another format too.
    if (format != FORMAT_RGB && format != FORMAT_GRAY && format != FORMAT_BW && format != FORMAT_INDEXED)
        throw ImageFileError("pixel format " + std::to_string(static_cast<int>(format)) +
                             " is not one of 3 (RGB), 5 (grey), 6 (black and white) or 8 (indexed)");
    return BitsPerPixelOf(format);
}
}

std::uint64_t RowBytes(std::uint32_t width, PixelFormat format)
{
    // Widened before multiplying so that a large width cannot wrap 32 bits; part bytes round up,
    // so 9 pixels at 1 bit take (9 + 7) / 8 = 2 bytes.
    return (static_cast<std::uint64_t>(width) * CheckedBitsPerPixel(format) + 7) / 8;
}

std::uint64_t AlignedStride(std::uint32_t width, PixelFormat format)
{
    // 10 bytes become 13 / 4 * 4 = 12.
    return (RowBytes(width, format) + 3) / 4 * 4;
}

BitmapPtr AllocateBitmap(std::uint32_t width, std::uint32_t height, PixelFormat format,
                         std::uint32_t resolution, std::uint64_t stride)
{
    const std::uint64_t row_bytes = RowBytes(width, format);
    // A stride given by the caller is kept as it is, even when not a multiple of 4.
    if (stride == 0)
        stride = AlignedStride(width, format);
    if (stride < row_bytes)
        throw ImageFileError("a stride of " + std::to_string(stride) + " bytes is shorter than a row of " +
                             std::to_string(row_bytes) + " bytes");
    // The record's copy takes height x stride as a signed 32-bit size.
    const std::uint64_t size = stride * height;
    // The stride needs its own test: a height of 0 makes size 0 whatever the stride, and a huge
    // stride could wrap the product. Passing it also makes the narrowing to 32 bits below
    // lossless.
    if (stride > std::numeric_limits<std::int32_t>::max() ||
        size > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        throw ImageFileError("an image of " + std::to_string(width) + " x " + std::to_string(height) +
                             " pixels is too large (more than 2 GiB of pixels)");

    BitmapPtr bitmap;
    try
    {
        bitmap.reset(new BitmapData());
    }
    catch (const std::bad_alloc&)
    {
        throw ImageFileError("not enough memory for an image record");
    }
    bitmap->width = width;
    bitmap->height = height;
    bitmap->stride = static_cast<std::uint32_t>(stride);
    bitmap->pixel_format = format;
    bitmap->resolution = resolution;
    bitmap->pixels = static_cast<unsigned char*>(platform::AllocateGlobalBlock(static_cast<std::size_t>(size)));
    if (!bitmap->pixels)
        throw ImageFileError("not enough memory for an image of " + std::to_string(width) + " x " +
                             std::to_string(height) + " pixels");
    return bitmap;
}
}
