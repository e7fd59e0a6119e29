// The bitmap record that hosts and plug-ins share byte for byte.
//
// A record and its pixel buffer are both global-heap blocks; whichever module
// made them, either may release them.
#ifndef SCRIPT_BITMAP_BITMAP_DATA_H
#define SCRIPT_BITMAP_BITMAP_DATA_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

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

// Bits per pixel of a pixel format code: 32, 24, 8, 1, or 0 for codes
// without a pixel size.
std::uint32_t BitsPerPixelOf(std::int32_t pixel_format);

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

    // Records always live in global-heap blocks; a block that cannot be had
    // throws std::bad_alloc.
    static void* operator new(std::size_t size);
    static void operator delete(void* block);

    // An empty record: every field zero, no pixel buffer.
    BitmapData();
    // An independent copy with its own pixel buffer of height × stride bytes;
    // the palette travels only with indexed images. Throws the text
    // "memory full" when that buffer cannot be allocated.
    BitmapData(const BitmapData& source);
    BitmapData& operator=(const BitmapData&) = delete;
    ~BitmapData();

    std::uint32_t BitsPerPixel() const;
    // One more than the unused bytes at the end of a row: 1 for unpadded rows.
    std::uint32_t Padding() const;
};

// Hosts share the record byte for byte: the natural layout, with the pointer
// at 16 and the fields after it shifted by its width.
static_assert(std::is_standard_layout<BitmapData>::value, "BitmapData must keep the C layout");
static_assert(sizeof(PaletteEntry) == 3, "a palette entry is three bytes");
static_assert(offsetof(BitmapData, width) == 0 && offsetof(BitmapData, height) == 4 &&
                  offsetof(BitmapData, stride) == 8 && offsetof(BitmapData, pixel_format) == 12 &&
                  offsetof(BitmapData, pixels) == 16,
              "BitmapData header layout");
static_assert(sizeof(void*) != 8 || (offsetof(BitmapData, resolution) == 24 &&
                                     offsetof(BitmapData, palette) == 28 &&
                                     offsetof(BitmapData, palette) + offsetof(Palette, entries) == 32 &&
                                     offsetof(BitmapData, palette_extra) == 800 && sizeof(BitmapData) == 808),
              "BitmapData layout on 64-bit targets");
static_assert(sizeof(void*) != 4 || (offsetof(BitmapData, resolution) == 20 &&
                                     offsetof(BitmapData, palette) == 24 &&
                                     offsetof(BitmapData, palette) + offsetof(Palette, entries) == 28 &&
                                     offsetof(BitmapData, palette_extra) == 796 && sizeof(BitmapData) == 800),
              "BitmapData layout on 32-bit targets");

#endif
