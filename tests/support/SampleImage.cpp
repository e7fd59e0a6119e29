/*
 * Decodes a PNG file into tightly packed rows with libpng. The public reader opens the file and
 * creates the libpng structures, then hands them to a helper that does all the decoding under one
 * setjmp. Failures come back as false with a text in the caller's error string, which libpng's
 * error callback also fills.
 */
#include "SampleImage.h"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>

namespace
{
struct PngReadState
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;
    ~PngReadState()
    {
        // A failed info creation leaves info null, and then only the read struct is freed.
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (file)
            std::fclose(file);
    }
};

void RaisePngError(png_structp png, png_const_charp message)
{
    // This is the string given to png_create_read_struct; the message is copied before the jump.
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    // libpng requires that an error handler does not return.
    png_longjmp(png, 1);
}

void IgnorePngWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp: everything with a destructor lives in the
// caller, so nothing is skipped on the way back.
bool ReadInto(PngReadState& state, SampleImage& image, std::vector<png_bytep>& rows, std::string& error)
{
    // setjmp gives 0 at first; a later libpng error lands here again with 1.
    if (setjmp(png_jmpbuf(state.png)))
        return false;
    png_init_io(state.png, state.file);
    png_read_info(state.png, state.info);
    const int bitDepth = png_get_bit_depth(state.png, state.info);
    const int colourType = png_get_color_type(state.png, state.info);
    if (bitDepth != 8 || (colourType != PNG_COLOR_TYPE_GRAY && colourType != PNG_COLOR_TYPE_RGB))
    {
        error = "not an 8-bit grey or RGB PNG";
        return false;
    }
    image.width = png_get_image_width(state.png, state.info);
    image.height = png_get_image_height(state.png, state.info);
    image.channels = colourType == PNG_COLOR_TYPE_RGB ? 3 : 1;
    png_uint_32 xPerMetre = 0;
    png_uint_32 yPerMetre = 0;
    int unit = 0;
    // 11811 dots per metre give 299.9994, so 300. Without a pHYs chunk in metres, dpi keeps its
    // value.
    if (png_get_pHYs(state.png, state.info, &xPerMetre, &yPerMetre, &unit) && unit == PNG_RESOLUTION_METER)
        image.dpi = static_cast<unsigned int>(std::lround(xPerMetre * 0.0254));
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * image.channels;
    image.pixels.resize(rowBytes * image.height);
    rows.resize(image.height);
    // The pointers go into pixels, which must not be resized after this.
    for (unsigned int y = 0; y < image.height; ++y)
        rows[y] = image.pixels.data() + y * rowBytes;
    png_read_image(state.png, rows.data());
    // Reads on to the end of the file, so damage after the last row fails too, with the pixels
    // already filled.
    png_read_end(state.png, nullptr);
    return true;
}
}

bool ReadSamplePng(const std::string& path, SampleImage& image, std::string& error)
{
    PngReadState state;
    std::vector<png_bytep> rows;
    state.file = std::fopen(path.c_str(), "rb");
    if (state.file == nullptr)
    {
        error = "cannot open " + path;
        return false;
    }
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, RaisePngError, IgnorePngWarning);
    if (state.png == nullptr)
    {
        error = "cannot create the PNG reader";
        return false;
    }
    state.info = png_create_info_struct(state.png);
    if (state.info == nullptr)
    {
        error = "cannot create the PNG info";
        return false;
    }
    return ReadInto(state, image, rows, error);
}

std::string SamplesFolder()
{
    return DESCREEN_SAMPLES_DIR;
}
