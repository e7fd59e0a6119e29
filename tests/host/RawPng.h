// PNG files of layouts our writer never makes (alpha, 16 bits, low-depth
// grey, palettes with transparency, interlacing), written with libpng.
#ifndef TESTS_HOST_RAW_PNG_H
#define TESTS_HOST_RAW_PNG_H

#include <png.h>

#include <string>
#include <vector>

namespace hosttest
{
struct RawPng
{
    png_uint_32 width = 1;
    png_uint_32 height = 1;
    int bit_depth = 8;
    int colour_type = PNG_COLOR_TYPE_GRAY;
    bool interlaced = false;
    std::vector<png_color> palette;
    std::vector<png_byte> palette_alpha; // tRNS of a palette image
    std::vector<unsigned char> rows;     // packed rows, big-endian 16-bit samples
};

bool WriteRawPng(const std::string& path, const RawPng& png);
}

#endif
