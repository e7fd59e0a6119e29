/*
 * Writes a described PNG layout to disk through libpng, passing header, optional palette and
 * transparency, then pixels in the order the format needs. The row length is the data size divided
 * by the height, so the height must not be zero.
 */
#include "RawPng.h"

#include <csetjmp>
#include <cstdio>

namespace hosttest
{
bool WriteRawPng(const std::string& path, const RawPng& layout)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const std::size_t row_bytes = layout.rows.size() / layout.height;
    std::vector<png_bytep> rows;
    for (png_uint_32 y = 0; y < layout.height; ++y)
        rows.push_back(const_cast<png_bytep>(layout.rows.data() + y * row_bytes));
    // A libpng error jumps back to setjmp, skipping the assignment below. Without volatile, a
    // local changed after setjmp could have an indeterminate value by then.
    volatile bool written = false;
    if (!setjmp(png_jmpbuf(png)))
    {
        png_init_io(png, file);
        png_set_IHDR(png, info, layout.width, layout.height, layout.bit_depth, layout.colour_type,
                     layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        if (!layout.palette.empty())
            png_set_PLTE(png, info, layout.palette.data(), static_cast<int>(layout.palette.size()));
        if (!layout.palette_alpha.empty())
            png_set_tRNS(png, info, layout.palette_alpha.data(), static_cast<int>(layout.palette_alpha.size()), nullptr);
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, info);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    // Closing comes first so that it happens after failures too.
    return std::fclose(file) == 0 && written;
}
}
