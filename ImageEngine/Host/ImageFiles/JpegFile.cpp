// JPEG read through libjpeg: grey and YCbCr/RGB baseline or progressive;
// JFIF density and ICC profile kept. A file cut short is an error, not a
// grey tail.
#include "BitmapAllocation.h"
#include "Codecs.h"
#include "ImageSizeLimit.h"
#include "JpegSupport.h"
#include "Resolution.h"
#include "RowStreams.h"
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

namespace
{
// One page's rows from the top. A progressive file's scans each cover the
// whole image, so libjpeg holds all of it before the first row comes out.
class JpegPageReader : public PageReader
{
public:
    JpegPageReader(const std::string& path, const LoadOptions& options)
        : m_options(options), m_file(std::fopen(path.c_str(), "rb"))
    {
        if (!m_file)
            throw ImageFileError(std::strerror(errno));
        jpeg_decompress_struct& info = m_reader.Info();
        if (!GuardedStep(m_reader.Errors(), [&] {
                jpeg_stdio_src(&info, m_file.get());
                jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
                jpeg_read_header(&info, TRUE);
            }))
            throw m_reader.Failure();
        CheckImageSize(info.image_width, info.image_height, options);
        m_format = FileFormat::Jpeg;
        switch (info.jpeg_color_space)
        {
        case JCS_GRAYSCALE:
            info.out_color_space = JCS_GRAYSCALE;
            m_header.format = FORMAT_GRAY;
            break;
        case JCS_YCbCr:
        case JCS_RGB:
            info.out_color_space = JCS_RGB;
            m_header.format = FORMAT_RGB;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            throw ImageFileError("it holds a CMYK image; only grey and RGB images can be loaded");
        default:
            throw ImageFileError(
                "it holds an image in an unknown colour space; only grey and RGB images can be loaded");
        }
        m_header.width = info.image_width;
        m_header.height = info.image_height;
        m_header.resolution = DensityToDpi(info);
        JOCTET* profile = nullptr;
        unsigned int profile_size = 0;
        if (!GuardedStep(m_reader.Errors(), [&] { jpeg_read_icc_profile(&info, &profile, &profile_size); }))
            throw m_reader.Failure();
        if (profile)
        {
            m_profile.assign(profile, profile + profile_size);
            std::free(profile);
        }
        if (jpeg_has_multiple_scans(&info))
            m_whole_page_reason = "the JPEG file is progressive";
    }

protected:
    void ReadMoreRows(unsigned char* rows, std::size_t stride, std::uint32_t count) override
    {
        jpeg_decompress_struct& info = m_reader.Info();
        if (!m_started)
        {
            if (!GuardedStep(m_reader.Errors(), [&] { jpeg_start_decompress(&info); }))
                throw m_reader.Failure();
            m_started = true;
            if (info.output_components * info.output_width != RowBytes(m_header.width, m_header.format))
                throw ImageFileError("the JPEG file has a layout that cannot be converted");
        }
        const JDIMENSION end = info.output_scanline + count;
        const JDIMENSION first = info.output_scanline;
        while (info.output_scanline < end)
        {
            StopIfInterrupted(m_options);
            JSAMPROW row = rows + static_cast<std::size_t>(info.output_scanline - first) * stride;
            if (!GuardedStep(m_reader.Errors(), [&] { jpeg_read_scanlines(&info, &row, 1); }))
                throw m_reader.Failure();
        }
    }

    void ReadEnd() override
    {
        if (!GuardedStep(m_reader.Errors(), [&] { jpeg_finish_decompress(&m_reader.Info()); }))
            throw m_reader.Failure();
    }

private:
    LoadOptions m_options;
    FilePtr m_file;
    JpegReader m_reader;
    bool m_started = false;
};
}

std::unique_ptr<PageReader> OpenJpegReader(const std::string& path, const LoadOptions& options)
{
    return std::unique_ptr<PageReader>(new JpegPageReader(path, options));
}
}
