// JPEG through libjpeg: grey and YCbCr/RGB baseline or progressive; JFIF
// density and ICC profile kept. A file cut short is an error, not a grey tail.
//
// libjpeg reports errors by longjmp; as for PNG, every libjpeg call runs
// inside GuardedStep, whose lambdas hold no objects with destructors.
#include "BitmapAllocation.h"
#include "Codecs.h"
#include "ImageSizeLimit.h"
#include "Resolution.h"
#include "StdioFile.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

namespace imagefiles
{
namespace
{
const std::uint32_t LARGEST_JPEG_DENSITY = 65535;

struct JpegErrorManager
{
    jpeg_error_mgr base; // first, so libjpeg's pointer is also ours
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX] = "";
};

[[noreturn]] void RaiseJpegError(j_common_ptr info)
{
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->text);
    std::longjmp(manager->jump, 1);
}

// libjpeg only warns when the data ends early and fills the rest with grey.
void OnJpegMessage(j_common_ptr info, int level)
{
    if (level == -1 && info->err->msg_code == JWRN_JPEG_EOF)
        RaiseJpegError(info);
}

template <class Step> bool GuardedStep(JpegErrorManager& manager, Step&& step)
{
    if (setjmp(manager.jump))
        return false;
    step();
    return true;
}

void InstallErrorManager(JpegErrorManager& manager)
{
    jpeg_std_error(&manager.base);
    manager.base.error_exit = RaiseJpegError;
    manager.base.emit_message = OnJpegMessage;
}

class JpegReader
{
public:
    JpegReader()
    {
        InstallErrorManager(m_error);
        m_info.err = &m_error.base;
        if (!GuardedStep(m_error, [&] { jpeg_create_decompress(&m_info); }))
            throw ImageFileError("not enough memory to read a JPEG file");
    }
    ~JpegReader() { jpeg_destroy_decompress(&m_info); }
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;

    jpeg_decompress_struct& Info() { return m_info; }
    JpegErrorManager& Errors() { return m_error; }
    ImageFileError Failure() const
    {
        return ImageFileError(std::string("the JPEG file is truncated or corrupt: ") + m_error.text);
    }

private:
    JpegErrorManager m_error;
    jpeg_decompress_struct m_info{};
};

class JpegWriter
{
public:
    JpegWriter()
    {
        InstallErrorManager(m_error);
        m_info.err = &m_error.base;
        if (!GuardedStep(m_error, [&] { jpeg_create_compress(&m_info); }))
            throw ImageFileError("not enough memory to write a JPEG file");
    }
    ~JpegWriter() { jpeg_destroy_compress(&m_info); }
    JpegWriter(const JpegWriter&) = delete;
    JpegWriter& operator=(const JpegWriter&) = delete;

    jpeg_compress_struct& Info() { return m_info; }
    JpegErrorManager& Errors() { return m_error; }
    ImageFileError Failure(int error_number) const
    {
        return ImageFileError(error_number ? std::strerror(error_number) : m_error.text);
    }

private:
    JpegErrorManager m_error;
    jpeg_compress_struct m_info{};
};

std::uint32_t DensityToDpi(const jpeg_decompress_struct& info)
{
    if (!info.saw_JFIF_marker)
        return 0;
    if (info.density_unit == 1)
        return DpiFromPerInch(info.X_density);
    if (info.density_unit == 2)
        return DpiFromPerCentimetre(info.X_density);
    return 0;
}
}

LoadedImage LoadJpeg(const std::string& path, const LoadOptions& options)
{
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file)
        throw ImageFileError(std::strerror(errno));
    JpegReader reader;
    jpeg_decompress_struct& info = reader.Info();
    if (!GuardedStep(reader.Errors(), [&] {
            jpeg_stdio_src(&info, file.get());
            jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
            jpeg_read_header(&info, TRUE);
        }))
        throw reader.Failure();
    CheckImageSize(info.image_width, info.image_height, options);

    PixelFormat output = FORMAT_RGB;
    switch (info.jpeg_color_space)
    {
    case JCS_GRAYSCALE:
        info.out_color_space = JCS_GRAYSCALE;
        output = FORMAT_GRAY;
        break;
    case JCS_YCbCr:
    case JCS_RGB:
        info.out_color_space = JCS_RGB;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        throw ImageFileError("it holds a CMYK image; only grey and RGB images can be loaded");
    default:
        throw ImageFileError("it holds an image in an unknown colour space; only grey and RGB images can be loaded");
    }
    LoadedImage image;
    image.format = FileFormat::Jpeg;
    image.bitmap = AllocateBitmap(info.image_width, info.image_height, output, DensityToDpi(info));
    BitmapData& bitmap = *image.bitmap;

    if (!GuardedStep(reader.Errors(), [&] { jpeg_start_decompress(&info); }))
        throw reader.Failure();
    if (info.output_components * info.output_width != RowBytes(bitmap.width, output))
        throw ImageFileError("the JPEG file has a layout that cannot be converted");
    while (info.output_scanline < info.output_height)
    {
        StopIfInterrupted(options);
        JSAMPROW row = bitmap.pixels + static_cast<std::size_t>(info.output_scanline) * bitmap.stride;
        if (!GuardedStep(reader.Errors(), [&] { jpeg_read_scanlines(&info, &row, 1); }))
            throw reader.Failure();
    }
    JOCTET* profile = nullptr;
    unsigned int profile_size = 0;
    if (!GuardedStep(reader.Errors(), [&] {
            jpeg_read_icc_profile(&info, &profile, &profile_size);
            jpeg_finish_decompress(&info);
        }))
    {
        std::free(profile);
        throw reader.Failure();
    }
    if (profile)
    {
        image.icc_profile.assign(profile, profile + profile_size);
        std::free(profile);
    }
    return image;
}

void SaveJpeg(const OutputFile& file, const BitmapData& page, const SaveOptions& options)
{
    J_COLOR_SPACE colour_space = JCS_RGB;
    int components = 3;
    if (page.pixel_format == FORMAT_GRAY)
    {
        colour_space = JCS_GRAYSCALE;
        components = 1;
    }
    else if (page.pixel_format != FORMAT_RGB)
        throw ImageFileError("a JPEG file holds grey or RGB images only, not pixel format " +
                             std::to_string(page.pixel_format));
    if (page.resolution > LARGEST_JPEG_DENSITY)
        throw ImageFileError("a JPEG file cannot record " + std::to_string(page.resolution) + " dpi");
    if (options.jpeg_quality < 1 || options.jpeg_quality > 100)
        throw ImageFileError("the JPEG quality must lie between 1 and 100, not " + std::to_string(options.jpeg_quality));

    FilePtr output(std::fopen(file.path.c_str(), "wb"));
    if (!output)
        throw ImageFileError(std::strerror(errno));
    JpegWriter writer;
    jpeg_compress_struct& info = writer.Info();
    errno = 0;
    if (!GuardedStep(writer.Errors(), [&] {
            jpeg_stdio_dest(&info, output.get());
            info.image_width = page.width;
            info.image_height = page.height;
            info.input_components = components;
            info.in_color_space = colour_space;
            jpeg_set_defaults(&info);
            jpeg_set_quality(&info, options.jpeg_quality, TRUE);
            info.write_JFIF_header = TRUE;
            info.density_unit = 1;
            info.X_density = static_cast<UINT16>(page.resolution);
            info.Y_density = static_cast<UINT16>(page.resolution);
            jpeg_start_compress(&info, TRUE);
            if (!options.icc_profile.empty())
                jpeg_write_icc_profile(&info, options.icc_profile.data(),
                                       static_cast<unsigned int>(options.icc_profile.size()));
        }))
        throw writer.Failure(errno);
    while (info.next_scanline < info.image_height)
    {
        StopIfInterrupted(options);
        // libjpeg takes rows as non-const but only reads them.
        JSAMPROW row = page.pixels + static_cast<std::size_t>(info.next_scanline) * page.stride;
        if (!GuardedStep(writer.Errors(), [&] { jpeg_write_scanlines(&info, &row, 1); }))
            throw writer.Failure(errno);
    }
    if (!GuardedStep(writer.Errors(), [&] { jpeg_finish_compress(&info); }))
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
