// New BitmapData records with a zero-filled pixel buffer from the global heap.
#ifndef HOST_IMAGE_FILES_BITMAP_ALLOCATION_H
#define HOST_IMAGE_FILES_BITMAP_ALLOCATION_H

#include "ImageFile.h"

#include <cstdint>

namespace imagefiles
{
// Bytes one row of pixels needs, without padding.
std::uint64_t RowBytes(std::uint32_t width, PixelFormat format);
// The row rounded up to a multiple of 4 bytes.
std::uint64_t AlignedStride(std::uint32_t width, PixelFormat format);

// Throws ImageFileError when the geometry is unusable (stride shorter than a
// row, a buffer past 2 GiB) or memory runs out. A stride of 0 means AlignedStride.
BitmapPtr AllocateBitmap(std::uint32_t width, std::uint32_t height, PixelFormat format,
                         std::uint32_t resolution, std::uint64_t stride = 0);
}

#endif
