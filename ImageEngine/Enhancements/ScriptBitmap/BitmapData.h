// The bitmap record that hosts and plug-ins share byte for byte.
//
// A record and its pixel buffer are both global-heap blocks; whichever module
// made them, either may release them.
#ifndef SCRIPT_BITMAP_BITMAP_DATA_H
#define SCRIPT_BITMAP_BITMAP_DATA_H

#include <cstddef>
#include <cstdint>

enum PixelFormat : std::int32_t
{
    FORMAT_RGB = 3,
    FORMAT_GRAY = 5,
    FORMAT_BW = 6,
    FORMAT_INDEXED = 8
};

struct PaletteEntry
{
    unsigned char red;
    unsigned char green;
    unsigned char blue;
};

struct Palette
{
    std::uint32_t count;
    PaletteEntry entries[256];
};

struct BitmapData
{
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t stride;
    std::int32_t pixel_format;
    unsigned char* pixels;
    std::uint32_t resolution;
    Palette palette;
    std::int32_t palette_extra;

    // Records always live in global-heap blocks.
    static void* operator new(std::size_t size);
    static void operator delete(void* block);

    // An empty record: every field zero, no pixel buffer.
    BitmapData();
    // An independent copy with its own pixel buffer; throws the text
    // "memory full" when that buffer cannot be allocated.
    BitmapData(const BitmapData& source);
    BitmapData& operator=(const BitmapData&) = delete;
    ~BitmapData();

    std::uint32_t BitsPerPixel() const;
    // One more than the unused bytes at the end of a row: 1 for unpadded rows.
    std::uint32_t Padding() const;
};

#endif
