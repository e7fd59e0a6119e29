/*
 * Holds an image whose object and pixels both come from the platform's global heap. A copy gets a
 * pixel block of its own, which its destructor releases, so source and copy can die in either
 * order. The pixel format decides the bits per pixel, and from these the row padding follows.
 */
#include "BitmapData.h"

#include "GlobalHeap.h"

#include <cstring>
#include <limits>
#include <new>

void* BitmapData::operator new(std::size_t size)
{
    void* block = platform::AllocateGlobalBlock(size);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void BitmapData::operator delete(void* block)
{
    platform::ReleaseGlobalBlock(block);
}

BitmapData::BitmapData()
    : width(0), height(0), stride(0), pixel_format(0), pixels(nullptr), resolution(0), palette{}, palette_extra(0)
{
}

BitmapData::BitmapData(const BitmapData& source)
    : width(source.width),
      height(source.height),
      stride(source.stride),
      pixel_format(source.pixel_format),
      pixels(nullptr),
      resolution(source.resolution),
      palette{},
      palette_extra(0)
{
    // Other formats may carry leftovers in the palette; only an indexed image
    // gives it a meaning.
    if (source.pixel_format == FORMAT_INDEXED)
    {
        palette = source.palette;
        palette_extra = source.palette_extra;
    }
    // Taken in 64 bits: a 32-bit product of large images wraps and the copy
    // would overrun a short buffer.
    const std::uint64_t size = static_cast<std::uint64_t>(height) * stride;
    // Matters where size_t has 32 bits: 70000 rows of 70000 bytes make 4,900,000,000, above its
    // limit of 4,294,967,295.
    if (size > std::numeric_limits<std::size_t>::max())
        throw "memory full";
    pixels = static_cast<unsigned char*>(platform::AllocateGlobalBlock(static_cast<std::size_t>(size)));
    // This throws a string literal, which a handler for std::exception does not catch, unlike the
    // bad_alloc from operator new.
    if (pixels == nullptr)
        throw "memory full";
    if (size > 0)
        std::memcpy(pixels, source.pixels, static_cast<std::size_t>(size));
}

BitmapData::~BitmapData()
{
    if (pixels != nullptr)
        platform::ReleaseGlobalBlock(pixels);
}

std::uint32_t BitsPerPixelOf(std::int32_t pixel_format)
{
    switch (pixel_format)
    {
    case 0:
    case 1:
    case 2:
        return 32;
    case FORMAT_RGB:
    case 4:
        return 24;
    case FORMAT_GRAY:
    case FORMAT_INDEXED:
        return 8;
    case FORMAT_BW:
        return 1;
    // An unknown format counts as 0 bits, which makes Padding return stride + 1.
    default:
        return 0;
    }
}

std::uint32_t BitmapData::BitsPerPixel() const
{
    return BitsPerPixelOf(pixel_format);
}

std::uint32_t BitmapData::Padding() const
{
    // At 24 bits, width 10 and stride 32, this gives 32 - 30 + 1 = 3: the step from byte 29, the
    // row's last, to the next row's first.
    return stride - ((BitsPerPixel() * width) >> 3) + 1;
}
