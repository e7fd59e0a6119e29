// JPEG read through libjpeg: grey and YCbCr/RGB baseline or progressive;
// JFIF density and ICC profile kept. A file cut short is an error, not a
// grey tail.
#include "BitmapAllocation.h"
#include "Codecs.h"
#include "ImageSizeLimit.h"
#include "JpegRestartSegments.h"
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
#include <mutex>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace imagefiles
{
namespace
{
// Owns a libjpeg decompressor and its error manager. Calls that can fail go through GuardedStep,
// which gives false on a libjpeg error; the caller then throws Failure() from its own code, not
// from inside the library. It cannot be copied because m_info holds a pointer to m_error.
class JpegReader
{
public:
    JpegReader()
    {
        // Set before jpeg_create_decompress, which may itself need to report an error through it.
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

// Returns 0 when the file gives no real resolution, and OpenPageReader then falls back to the
// default. Density unit 0 states only the pixels' aspect ratio, so it counts as none.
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
// Rows of the page for one more thread. Each read decodes the restart
// segments around the rows as an image of their own, from one MCU row above
// the rows to one below them, so that the chroma the upsampling reaches
// across their edges is the page's own, and keeps the rows asked for.
class JpegRowSource : public PageRowSource
{
public:
    // Each source opens the file for itself, so sources on several threads do not move each
    // other's file position. They share only the segments, which are const.
    JpegRowSource(const std::string& path, std::shared_ptr<const JpegRestartSegments> segments,
                  const PageHeader& header, J_COLOR_SPACE colour, std::uint32_t mcu_rows, const LoadOptions& options)
        : m_file(std::fopen(path.c_str(), "rb")), m_segments(std::move(segments)), m_header(header),
          m_colour(colour), m_mcu_rows(mcu_rows), m_options(options)
    {
        if (!m_file)
            throw ImageFileError(std::strerror(errno));
    }

protected:
    void ReadAt(std::uint32_t first, std::uint32_t count, unsigned char* rows, std::size_t stride) override
    {
        // With segments of 64 rows, MCU rows of 16 and a height of 1000, a read of 64 rows from
        // row 128 needs rows 112 to 207. That gives segments 1 to 3, end_segment being 4, and the
        // decoded image starts at page row 64, so 64 rows are skipped.
        const std::uint32_t segment_rows = m_segments->SegmentRows();
        const std::uint32_t top = first > m_mcu_rows ? first - m_mcu_rows : 0;
        // Added in 64 bits so that the sum cannot wrap, then cut to the page, as there is no row
        // below the last one.
        const std::uint64_t bottom =
            std::min<std::uint64_t>(m_header.height, static_cast<std::uint64_t>(first) + count + m_mcu_rows);
        const std::uint32_t first_segment = top / segment_rows;
        const auto end_segment = static_cast<std::uint32_t>((bottom + segment_rows - 1) / segment_rows);
        // libjpeg reads from this buffer without copying it, so it has to live as long as the
        // decompressor below.
        const std::vector<unsigned char> stream = m_segments->Stream(m_file.get(), first_segment, end_segment);
        const unsigned char* data = stream.data();
        const auto size = static_cast<unsigned long>(stream.size());
        JpegReader reader;
        jpeg_decompress_struct& info = reader.Info();
        if (!GuardedStep(reader.Errors(), [&] {
                jpeg_mem_src(&info, data, size);
                jpeg_read_header(&info, TRUE);
                // The colour space the page reader chose, so that rows from a source have the same
                // bytes per pixel as rows read from the top.
                info.out_color_space = m_colour;
                jpeg_start_decompress(&info);
            }))
            throw reader.Failure();
        // Checked before any row is written: the caller's rows are sized for the header's format,
        // and a longer line would run past them.
        if (info.output_components * info.output_width != RowBytes(m_header.width, m_header.format))
            throw ImageFileError("the JPEG file has a layout that cannot be converted");
        const std::uint32_t skipped = first - first_segment * segment_rows;
        if (!GuardedStep(reader.Errors(), [&] { jpeg_skip_scanlines(&info, skipped); }))
            throw reader.Failure();
        // Stops after the rows asked for, without jpeg_finish_decompress, which reports an error
        // while rows are still unread. The reader's destructor releases the decompressor.
        for (std::uint32_t i = 0; i < count; ++i)
        {
            StopIfInterrupted(m_options);
            JSAMPROW row = rows + static_cast<std::size_t>(i) * stride;
            if (!GuardedStep(reader.Errors(), [&] { jpeg_read_scanlines(&info, &row, 1); }))
                throw reader.Failure();
        }
    }

private:
    FilePtr m_file;
    std::shared_ptr<const JpegRestartSegments> m_segments;
    PageHeader m_header;
    J_COLOR_SPACE m_colour;
    std::uint32_t m_mcu_rows;
    LoadOptions m_options;
};

// One page's rows from the top. A progressive file's scans each cover the
// whole image, so libjpeg holds all of it before the first row comes out.
class JpegPageReader : public PageReader
{
public:
    // Reads the headers only and fills in what the base class hands out; decoding waits for the
    // first ReadMoreRows.
    JpegPageReader(const std::string& path, const LoadOptions& options)
        : m_file_path(path), m_options(options), m_file(std::fopen(path.c_str(), "rb"))
    {
        if (!m_file)
            throw ImageFileError(std::strerror(errno));
        jpeg_decompress_struct& info = m_reader.Info();
        if (!GuardedStep(m_reader.Errors(), [&] {
                jpeg_stdio_src(&info, m_file.get());
                // Has to come before jpeg_read_header. Without it the APP2 markers, which carry
                // the ICC profile, are skipped and jpeg_read_icc_profile finds nothing.
                jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
                jpeg_read_header(&info, TRUE);
            }))
            throw m_reader.Failure();
        // Comes before jpeg_start_decompress, which allocates buffers that grow with the image.
        CheckImageSize(info.image_width, info.image_height, options);
        m_format = FileFormat::Jpeg;
        switch (info.jpeg_color_space)
        {
        case JCS_GRAYSCALE:
            info.out_color_space = JCS_GRAYSCALE;
            m_header.format = FORMAT_GRAY;
            break;
        // libjpeg converts YCbCr to RGB while decoding, so both kinds load as RGB.
        case JCS_YCbCr:
        case JCS_RGB:
            info.out_color_space = JCS_RGB;
            m_header.format = FORMAT_RGB;
            break;
        // libjpeg has no conversion from CMYK or YCCK to RGB.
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
        // Null when the file has no profile, and m_profile then stays empty. Otherwise libjpeg
        // allocated the block with malloc and leaves it to the caller to free.
        if (profile)
        {
            m_profile.assign(profile, profile + profile_size);
            std::free(profile);
        }
        if (jpeg_has_multiple_scans(&info))
            m_whole_page_reason = "the JPEG file is progressive";
        // 0 when the restart markers do not fall on whole rows; OpenRowSource then refuses and the
        // page is read from the top.
        m_random_access_rows = RestartSegmentRows(info);
        m_mcu_rows = McuRows(info);
        m_colour = info.out_color_space;
    }

protected:
    void ReadMoreRows(unsigned char* rows, std::size_t stride, std::uint32_t count) override
    {
        jpeg_decompress_struct& info = m_reader.Info();
        if (!m_started)
        {
            // Started by the first read, not by the constructor, so a reader used only to open row
            // sources never decodes the page itself.
            if (!GuardedStep(m_reader.Errors(), [&] { jpeg_start_decompress(&info); }))
                throw m_reader.Failure();
            m_started = true;
            if (info.output_components * info.output_width != RowBytes(m_header.width, m_header.format))
                throw ImageFileError("the JPEG file has a layout that cannot be converted");
        }
        // libjpeg counts the rows it has given out in output_scanline. With 40 out and a count of
        // 10, end is 50; row 40 goes to the start of the buffer and row 49 nine strides further
        // on. ReadRows has already made sure that end is within the page.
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

    // Rows read from sources only leave nothing to finish: finding the
    // segments read the whole scan.
    void ReadEnd() override
    {
        if (!m_started)
            return;
        // libjpeg also refuses to finish while rows are unread, so every row has to be read before
        // Finish once reading has begun.
        if (!GuardedStep(m_reader.Errors(), [&] { jpeg_finish_decompress(&m_reader.Info()); }))
            throw m_reader.Failure();
    }

    // The segments are found once, by the first source.
    std::unique_ptr<PageRowSource> OpenSource() const override
    {
        std::shared_ptr<const JpegRestartSegments> segments;
        {
            // Held during the whole search, so a second thread waits for the result and does not
            // search again. If the search throws, m_segments stays null and the next call tries
            // anew.
            std::lock_guard<std::mutex> lock(m_segments_mutex);
            if (!m_segments)
            {
                // A handle of its own, because the decompressor is reading from m_file and would
                // lose its place.
                FilePtr file(std::fopen(m_file_path.c_str(), "rb"));
                if (!file)
                    throw ImageFileError(std::strerror(errno));
                m_segments = std::make_shared<const JpegRestartSegments>(file.get(), m_header.height,
                                                                         m_random_access_rows);
            }
            segments = m_segments;
        }
        return std::unique_ptr<PageRowSource>(new JpegRowSource(
            m_file_path, std::move(segments), m_header, m_colour, m_mcu_rows, m_options));
    }

private:
    std::string m_file_path;
    LoadOptions m_options;
    FilePtr m_file;
    JpegReader m_reader;
    bool m_started = false;
    std::uint32_t m_mcu_rows = 0;
    J_COLOR_SPACE m_colour = JCS_UNKNOWN;
    // Mutable, like the segments it guards, because OpenSource is const and fills them on first
    // use.
    mutable std::mutex m_segments_mutex;
    mutable std::shared_ptr<const JpegRestartSegments> m_segments;
};
}

std::unique_ptr<PageReader> OpenJpegReader(const std::string& path, const LoadOptions& options)
{
    return std::unique_ptr<PageReader>(new JpegPageReader(path, options));
}
}
