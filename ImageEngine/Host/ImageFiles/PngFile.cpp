// PNG through libpng: grey and RGB of any depth but 1-bit grey, palette
// images expanded to RGB, alpha dropped, 16 bits reduced; pHYs and iCCP kept.
//
// libpng reports errors by longjmp. Every libpng call runs inside
// GuardedStep, whose lambdas hold no objects with destructors, so the jump
// skips no C++ clean-up; errors become exceptions once back outside.
#include "BitmapAllocation.h"
#include "Codecs.h"
#include "ImageSizeLimit.h"
#include "Resolution.h"
#include "StdioFile.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace imagefiles
{
namespace
{
struct PngError
{
    char text[256] = "";
};

void RaisePngError(png_structp png, png_const_charp message)
{
    auto* error = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(error->text, sizeof error->text, "%s", message);
    png_longjmp(png, 1);
}

void IgnorePngWarning(png_structp, png_const_charp) {}

template <class Step> bool GuardedStep(png_structp png, Step&& step)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    step();
    return true;
}

class PngReader
{
public:
    PngReader()
        : m_png(png_create_read_struct(PNG_LIBPNG_VER_STRING, &m_error, RaisePngError, IgnorePngWarning)),
          m_info(m_png ? png_create_info_struct(m_png) : nullptr)
    {
        if (!m_info)
            throw ImageFileError("not enough memory to read a PNG file");
    }
    ~PngReader() { png_destroy_read_struct(&m_png, &m_info, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    png_structp Png() const { return m_png; }
    png_infop Info() const { return m_info; }
    ImageFileError Failure() const
    {
        return ImageFileError(std::string("the PNG file is truncated or corrupt: ") + m_error.text);
    }

private:
    PngError m_error;
    png_structp m_png;
    png_infop m_info;
};

class PngWriter
{
public:
    PngWriter()
        : m_png(png_create_write_struct(PNG_LIBPNG_VER_STRING, &m_error, RaisePngError, IgnorePngWarning)),
          m_info(m_png ? png_create_info_struct(m_png) : nullptr)
    {
        if (!m_info)
            throw ImageFileError("not enough memory to write a PNG file");
    }
    ~PngWriter() { png_destroy_write_struct(&m_png, &m_info); }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    png_structp Png() const { return m_png; }
    png_infop Info() const { return m_info; }
    ImageFileError Failure(int error_number) const
    {
        return ImageFileError(error_number ? std::strerror(error_number) : m_error.text);
    }

private:
    PngError m_error;
    png_structp m_png;
    png_infop m_info;
};

struct PngHeader
{
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bit_depth = 0;
    int colour_type = 0;
    bool transparency = false;
};

// Asks libpng for 8-bit grey or RGB, and notes what that loses.
PixelFormat RequestOutput(png_structp png, const PngHeader& header, LoadedImage& image)
{
    if (header.colour_type == PNG_COLOR_TYPE_GRAY && header.bit_depth == 1)
        throw ImageFileError("it holds a 1-bit black-and-white image; only grey, RGB and palette images can be loaded");
    if (header.colour_type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    else if (header.bit_depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (header.bit_depth == 16)
    {
        png_set_scale_16(png);
        image.warnings.push_back("16-bit samples were reduced to 8 bits");
    }
    // Expanding a palette turns its transparency into an alpha channel too.
    if (header.colour_type & PNG_COLOR_MASK_ALPHA)
    {
        png_set_strip_alpha(png);
        image.warnings.push_back("the alpha channel was dropped");
    }
    else if (header.transparency)
    {
        png_set_strip_alpha(png);
        image.warnings.push_back("the transparency was dropped");
    }
    const bool colour = header.colour_type & (PNG_COLOR_MASK_COLOR | PNG_COLOR_MASK_PALETTE);
    return colour ? FORMAT_RGB : FORMAT_GRAY;
}
}

LoadedImage LoadPng(const std::string& path, const LoadOptions& options)
{
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file)
        throw ImageFileError(std::strerror(errno));
    PngReader reader;
    png_structp png = reader.Png();
    png_infop info = reader.Info();
    LoadedImage image;
    image.format = FileFormat::Png;
    PngHeader header;
    if (!GuardedStep(png, [&] {
            png_init_io(png, file.get());
            png_read_info(png, info);
            png_get_IHDR(png, info, &header.width, &header.height, &header.bit_depth, &header.colour_type, nullptr,
                         nullptr, nullptr);
            header.transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        }))
        throw reader.Failure();
    CheckImageSize(header.width, header.height, options);

    const PixelFormat output = RequestOutput(png, header, image);
    std::uint32_t resolution = 0;
    png_uint_32 x_per_metre = 0;
    png_uint_32 y_per_metre = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &x_per_metre, &y_per_metre, &unit) && unit == PNG_RESOLUTION_METER)
        resolution = DpiFromPerMetre(x_per_metre);
    image.bitmap = AllocateBitmap(header.width, header.height, output, resolution);
    BitmapData& bitmap = *image.bitmap;

    int passes = 1;
    if (!GuardedStep(png, [&] {
            passes = png_set_interlace_handling(png);
            png_read_update_info(png, info);
        }))
        throw reader.Failure();
    if (png_get_rowbytes(png, info) != RowBytes(bitmap.width, output))
        throw ImageFileError("the PNG file has a layout that cannot be converted");
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < bitmap.height; ++y)
        {
            StopIfInterrupted(options);
            unsigned char* row = bitmap.pixels + static_cast<std::size_t>(y) * bitmap.stride;
            if (!GuardedStep(png, [&] { png_read_row(png, row, nullptr); }))
                throw reader.Failure();
        }
    // A missing end marker means the file was cut short.
    if (!GuardedStep(png, [&] { png_read_end(png, info); }))
        throw reader.Failure();

    png_charp profile_name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profile_size = 0;
    if (png_get_iCCP(png, info, &profile_name, &compression, &profile, &profile_size) && profile_size > 0)
        image.icc_profile.assign(profile, profile + profile_size);
    return image;
}

namespace
{
// libpng's judgement of a colour profile for the page, which the parallel
// writer does not make itself: a profile it refuses is refused either way.
void CheckProfileForPng(const BitmapData& page, const SaveOptions& options)
{
    if (options.icc_profile.empty())
        return;
    PngWriter writer;
    png_structp png = writer.Png();
    png_infop info = writer.Info();
    const int colour_type = page.pixel_format == FORMAT_RGB ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
    if (!GuardedStep(png, [&] {
            png_set_IHDR(png, info, page.width, page.height, 8, colour_type, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, options.icc_profile.data(),
                         static_cast<png_uint_32>(options.icc_profile.size()));
        }))
        throw writer.Failure(0);
}
}

void SavePng(const OutputFile& file, const BitmapData& page, const SaveOptions& options)
{
    const bool continuous_tone = page.pixel_format == FORMAT_RGB || page.pixel_format == FORMAT_GRAY;
    if (!options.smallest_file && continuous_tone && page.width > 0 && page.height > 0 && page.pixels)
    {
        CheckProfileForPng(page, options);
        SavePngInParallel(file, page, options);
        return;
    }
    int bit_depth = 8;
    int colour_type = PNG_COLOR_TYPE_GRAY;
    switch (page.pixel_format)
    {
    case FORMAT_RGB:
        colour_type = PNG_COLOR_TYPE_RGB;
        break;
    case FORMAT_GRAY:
        break;
    case FORMAT_BW:
        // A set bit is white in both.
        bit_depth = 1;
        break;
    case FORMAT_INDEXED:
        colour_type = PNG_COLOR_TYPE_PALETTE;
        break;
    default:
        throw ImageFileError("pixel format " + std::to_string(page.pixel_format) + " cannot be saved as PNG");
    }

    FilePtr output(std::fopen(file.path.c_str(), "wb"));
    if (!output)
        throw ImageFileError(std::strerror(errno));
    PngWriter writer;
    png_structp png = writer.Png();
    png_infop info = writer.Info();
    const png_uint_32 per_metre = PerMetreFromDpi(page.resolution);
    const int palette_size = page.palette.count >= 1 && page.palette.count <= 256 ? static_cast<int>(page.palette.count) : 256;
    png_color palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = {page.palette.entries[i].red, page.palette.entries[i].green, page.palette.entries[i].blue};

    errno = 0;
    if (!GuardedStep(png, [&] {
            png_init_io(png, output.get());
            png_set_IHDR(png, info, page.width, page.height, bit_depth, colour_type, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_set_pHYs(png, info, per_metre, per_metre, PNG_RESOLUTION_METER);
            // The smallest file tries every row filter at the highest level.
            png_set_compression_level(png, options.smallest_file ? Z_BEST_COMPRESSION : Z_BEST_SPEED);
            png_set_filter(png, PNG_FILTER_TYPE_BASE, options.smallest_file ? PNG_ALL_FILTERS : PNG_FILTER_NONE);
            if (colour_type == PNG_COLOR_TYPE_PALETTE)
                png_set_PLTE(png, info, palette, palette_size);
            if (!options.icc_profile.empty())
                png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, options.icc_profile.data(),
                             static_cast<png_uint_32>(options.icc_profile.size()));
            png_write_info(png, info);
        }))
        throw writer.Failure(errno);
    for (std::uint32_t y = 0; y < page.height; ++y)
    {
        StopIfInterrupted(options);
        const unsigned char* row = page.pixels + static_cast<std::size_t>(y) * page.stride;
        if (!GuardedStep(png, [&] { png_write_row(png, row); }))
            throw writer.Failure(errno);
    }
    if (!GuardedStep(png, [&] { png_write_end(png, info); }))
        throw writer.Failure(errno);
    std::FILE* stream = output.release();
    if (std::fflush(stream) != 0 || std::ferror(stream))
    {
        const int error = errno;
        std::fclose(stream);
        throw ImageFileError(std::strerror(error));
    }
    if (std::fclose(stream) != 0)
        throw ImageFileError(std::strerror(errno));
}
}
