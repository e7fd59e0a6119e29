// JPEG through libjpeg: grey and YCbCr/RGB baseline or progressive; JFIF
// density and ICC profile kept. A file cut short is an error, not a grey tail.
//
// libjpeg reports errors by longjmp; as for PNG, every libjpeg call runs
// inside GuardedStep, whose lambdas hold no objects with destructors.
#include "BitmapAllocation.h"
#include "Codecs.h"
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
        if (count > info.output_height - info.output_scanline)
            throw ImageFileError("rows past the end of the page were asked for");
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

// A JPEG file written row by row.
class JpegRowWriter
{
public:
    JpegRowWriter(const std::string& path, const PageHeader& page, const SaveOptions& options)
    {
        J_COLOR_SPACE colour_space = JCS_RGB;
        int components = 3;
        if (page.format == FORMAT_GRAY)
        {
            colour_space = JCS_GRAYSCALE;
            components = 1;
        }
        else if (page.format != FORMAT_RGB)
            throw ImageFileError("a JPEG file holds grey or RGB images only, not pixel format " +
                                 std::to_string(page.format));
        if (page.resolution > LARGEST_JPEG_DENSITY)
            throw ImageFileError("a JPEG file cannot record " + std::to_string(page.resolution) + " dpi");
        if (options.jpeg_quality < 1 || options.jpeg_quality > 100)
            throw ImageFileError("the JPEG quality must lie between 1 and 100, not " +
                                 std::to_string(options.jpeg_quality));

        m_output.reset(std::fopen(path.c_str(), "wb"));
        if (!m_output)
            throw ImageFileError(std::strerror(errno));
        jpeg_compress_struct& info = m_writer.Info();
        errno = 0;
        if (!GuardedStep(m_writer.Errors(), [&] {
                jpeg_stdio_dest(&info, m_output.get());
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
            throw m_writer.Failure(errno);
    }

    // libjpeg takes rows as non-const but only reads them.
    void WriteRow(const unsigned char* row)
    {
        JSAMPROW samples = const_cast<unsigned char*>(row);
        if (!GuardedStep(m_writer.Errors(), [&] { jpeg_write_scanlines(&m_writer.Info(), &samples, 1); }))
            throw m_writer.Failure(errno);
    }

    void Finish()
    {
        if (!GuardedStep(m_writer.Errors(), [&] { jpeg_finish_compress(&m_writer.Info()); }))
            throw m_writer.Failure(errno);
        std::FILE* stream = m_output.release();
        if (std::fflush(stream) != 0 || std::ferror(stream))
        {
            const int error = errno;
            std::fclose(stream);
            throw ImageFileError(std::strerror(error));
        }
        if (std::fclose(stream) != 0)
            throw ImageFileError(std::strerror(errno));
    }

private:
    FilePtr m_output;
    JpegWriter m_writer;
};

// libjpeg encodes on one thread: the pieces only carry the rows to it.
class JpegEncoder : public PageEncoder
{
public:
    JpegEncoder(const OutputFile& file, const SaveOptions& options) : m_file(file), m_options(options) {}

    void StartPage(const PageHeader& header, unsigned) override
    {
        m_writer.reset(new JpegRowWriter(m_file.path, header, m_options));
    }
    std::uint32_t PieceRows() const override { return 1; }
    void Encode(const unsigned char* rows, std::size_t stride, EncodedPiece& piece) const override
    {
        piece.rows = rows;
        piece.stride = stride;
    }
    void Write(EncodedPiece& piece) override
    {
        for (std::uint32_t r = 0; r < piece.count; ++r)
            m_writer->WriteRow(piece.rows + r * piece.stride);
    }
    void EndPage() override { m_writer->Finish(); }
    void Close() override {}

private:
    OutputFile m_file;
    SaveOptions m_options;
    std::unique_ptr<JpegRowWriter> m_writer;
};
}

std::unique_ptr<PageReader> OpenJpegReader(const std::string& path, const LoadOptions& options)
{
    return std::unique_ptr<PageReader>(new JpegPageReader(path, options));
}

std::unique_ptr<PageEncoder> CreateJpegEncoder(const OutputFile& file, const SaveOptions& options)
{
    return std::unique_ptr<PageEncoder>(new JpegEncoder(file, options));
}

void SaveJpeg(const OutputFile& file, const BitmapData& page, const SaveOptions& options)
{
    const PageHeader header{page.width, page.height, static_cast<PixelFormat>(page.pixel_format), page.resolution};
    JpegRowWriter writer(file.path, header, options);
    for (std::uint32_t y = 0; y < page.height; ++y)
    {
        StopIfInterrupted(options);
        writer.WriteRow(page.pixels + static_cast<std::size_t>(y) * page.stride);
    }
    writer.Finish();
}
}
