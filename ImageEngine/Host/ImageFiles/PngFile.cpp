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
#include "RowStreams.h"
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
// Holds libpng's message across the jump, which itself carries only an int. A plain array needs no
// destructor, and a longer message is cut to 255 characters.
struct PngError
{
    char text[256] = "";
};

// libpng requires that an error handler never returns. The message is copied first, then the jump
// lands in the setjmp of the GuardedStep that is running, which returns false.
void RaisePngError(png_structp png, png_const_charp message)
{
    auto* error = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(error->text, sizeof error->text, "%s", message);
    png_longjmp(png, 1);
}

// Passed explicitly because with a null handler libpng prints its warnings to stderr.
void IgnorePngWarning(png_structp, png_const_charp) {}

// True when step ran to its end, false when libpng raised an error in it; the caller then throws
// the Failure of its reader or writer. The jump target is this call's own frame, so it is valid
// only while step runs and has to be set again for each step.
template <class Step> bool GuardedStep(png_structp png, Step&& step)
{
    // setjmp returns 0 when first called and 1 when RaisePngError jumps back to it.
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
        // Without m_png no info struct is requested, so a null m_info stands for either allocation
        // failing.
        if (!m_info)
            throw ImageFileError("not enough memory to read a PNG file");
    }
    ~PngReader() { png_destroy_read_struct(&m_png, &m_info, nullptr); }
    // libpng keeps the address of m_error, and a copy would also destroy the same structs twice.
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    png_structp Png() const { return m_png; }
    png_infop Info() const { return m_info; }
    // Meaningful only after a GuardedStep has returned false, since that is when m_error has been
    // filled.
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
    // A system error says more than libpng's own text when a write fails, so a non-zero
    // error_number wins; 0 selects the message that RaisePngError stored.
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
PixelFormat RequestOutput(png_structp png, const PngHeader& header, std::vector<std::string>& warnings)
{
    // Tests the colour type as well as the depth, so a palette image with 1-bit indices still
    // loads.
    if (header.colour_type == PNG_COLOR_TYPE_GRAY && header.bit_depth == 1)
        throw ImageFileError("it holds a 1-bit black-and-white image; only grey, RGB and palette images can be loaded");
    if (header.colour_type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    else if (header.bit_depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (header.bit_depth == 16)
    {
        // Scales to the nearest 8-bit value instead of cutting off the low byte: a sample of 255
        // out of 65535 becomes 1, not 0.
        png_set_scale_16(png);
        warnings.push_back("16-bit samples were reduced to 8 bits");
    }
    // Expanding a palette turns its transparency into an alpha channel too.
    if (header.colour_type & PNG_COLOR_MASK_ALPHA)
    {
        png_set_strip_alpha(png);
        warnings.push_back("the alpha channel was dropped");
    }
    else if (header.transparency)
    {
        png_set_strip_alpha(png);
        warnings.push_back("the transparency was dropped");
    }
    // A palette image counts as colour because it has been expanded to RGB. Grey with alpha is
    // type 4, which shares no bit with the mask 2 | 1 = 3, and so stays grey.
    const bool colour = header.colour_type & (PNG_COLOR_MASK_COLOR | PNG_COLOR_MASK_PALETTE);
    return colour ? FORMAT_RGB : FORMAT_GRAY;
}
}

namespace
{
// One page's rows as 8-bit grey or RGB, from the top. An interlaced file
// holds each row in seven passes, so it is decoded whole first.
class PngPageReader : public PageReader
{
public:
    // Leaves libpng ready to deliver the first row. The order matters: the header is read, the
    // size checked, the conversions requested, and only then does png_read_update_info fix the
    // layout of the rows.
    PngPageReader(const std::string& path, const LoadOptions& options)
        : m_options(options), m_file(std::fopen(path.c_str(), "rb"))
    {
        if (!m_file)
            throw ImageFileError(std::strerror(errno));
        png_structp png = m_reader.Png();
        png_infop info = m_reader.Info();
        m_format = FileFormat::Png;
        PngHeader header;
        if (!GuardedStep(png, [&] {
                png_init_io(png, m_file.get());
                // Reads the chunks ahead of the image data and stops there, so no pixel is decoded
                // yet.
                png_read_info(png, info);
                png_get_IHDR(png, info, &header.width, &header.height, &header.bit_depth, &header.colour_type,
                             nullptr, nullptr, nullptr);
                header.transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
            }))
            throw m_reader.Failure();
        // Refuses an oversized image before png_read_update_info prepares row buffers for its
        // width.
        CheckImageSize(header.width, header.height, options);
        m_header.width = header.width;
        m_header.height = header.height;
        m_header.format = RequestOutput(png, header, m_warnings);
        png_uint_32 x_per_metre = 0;
        png_uint_32 y_per_metre = 0;
        int unit = 0;
        // pHYs may also give a bare aspect ratio with no unit; the resolution then stays 0. Only
        // the horizontal value is used.
        if (png_get_pHYs(png, info, &x_per_metre, &y_per_metre, &unit) && unit == PNG_RESOLUTION_METER)
            m_header.resolution = DpiFromPerMetre(x_per_metre);
        png_charp profile_name = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 profile_size = 0;
        // The profile's bytes belong to libpng's info struct, so the reader keeps its own copy.
        if (png_get_iCCP(png, info, &profile_name, &compression, &profile, &profile_size) && profile_size > 0)
            m_profile.assign(profile, profile + profile_size);
        if (!GuardedStep(png, [&] {
                // Gives 1 for a plain file and 7 for an interlaced one. It has to come before
                // png_read_update_info, which applies the requests made so far.
                m_passes = png_set_interlace_handling(png);
                png_read_update_info(png, info);
            }))
            throw m_reader.Failure();
        // png_read_row writes this many bytes whatever the caller's buffer holds. If a fourth
        // channel were left, a row of 100 pixels would take 400 bytes where RGB has room for 300.
        if (png_get_rowbytes(png, info) != RowBytes(m_header.width, m_header.format))
            throw ImageFileError("the PNG file has a layout that cannot be converted");
        if (m_passes > 1)
            m_whole_page_reason = "the PNG file is interlaced";
    }

protected:
    // Plain files decode straight into the caller's rows. An interlaced file does so only when the
    // first call asks for the whole page; otherwise that call decodes the page into m_whole, and
    // this call and later ones copy their rows from there.
    void ReadMoreRows(unsigned char* rows, std::size_t stride, std::uint32_t count) override
    {
        if (m_passes > 1 && !(m_rows_read == 0 && count == m_header.height))
        {
            if (!m_whole)
            {
                m_whole = AllocateBitmap(m_header.width, m_header.height, m_header.format, 0);
                Decode(m_whole->pixels, m_whole->stride, m_header.height);
            }
            // Only the pixel bytes are copied, because the two strides may differ. With 64 rows
            // already read, i = 2 takes row 66 of the page.
            const std::size_t row_bytes = static_cast<std::size_t>(RowBytes(m_header.width, m_header.format));
            for (std::uint32_t i = 0; i < count; ++i)
                std::memcpy(rows + i * stride,
                            m_whole->pixels + static_cast<std::size_t>(m_rows_read + i) * m_whole->stride, row_bytes);
            // The last rows have been handed out, so the page's memory is given back before the
            // reader itself goes.
            if (m_rows_read + count == m_header.height)
                m_whole.reset();
            return;
        }
        Decode(rows, stride, count);
    }

    // A missing end marker means the file was cut short.
    void ReadEnd() override
    {
        if (!GuardedStep(m_reader.Png(), [&] { png_read_end(m_reader.Png(), m_reader.Info()); }))
            throw m_reader.Failure();
    }

private:
    // Reads the next count rows of a plain file. For an interlaced one count must be the full
    // height and rows the same buffer in all passes, since each pass adds its pixels to what the
    // earlier ones left in the row.
    void Decode(unsigned char* rows, std::size_t stride, std::uint32_t count)
    {
        png_structp png = m_reader.Png();
        for (int pass = 0; pass < m_passes; ++pass)
            for (std::uint32_t y = 0; y < count; ++y)
            {
                // Checked for each row of each pass, so a large interlaced page can also be
                // stopped midway.
                StopIfInterrupted(m_options);
                unsigned char* row = rows + static_cast<std::size_t>(y) * stride;
                if (!GuardedStep(png, [&] { png_read_row(png, row, nullptr); }))
                    throw m_reader.Failure();
            }
    }

    LoadOptions m_options;
    FilePtr m_file;
    PngReader m_reader;
    int m_passes = 1;
    // Set only while an interlaced page is being handed out in pieces.
    BitmapPtr m_whole;
};
}

std::unique_ptr<PageReader> OpenPngReader(const std::string& path, const LoadOptions& options)
{
#ifdef DESCREEN_HAVE_LIBSPNG
    // A null result means that libspng does not take the file, and libpng then opens it afresh
    // from the start. An exception, such as one for the image size, passes through without a
    // second attempt.
    if (std::unique_ptr<PageReader> plain = OpenPlainPngReader(path, options))
        return plain;
#endif
    return std::unique_ptr<PageReader>(new PngPageReader(path, options));
}

namespace
{
struct PngImageType
{
    int bit_depth;
    int colour_type;
};

// Takes the raw integer of a page, so values outside the listed formats do arrive here and are
// refused.
PngImageType PngTypeOf(std::int32_t pixel_format)
{
    switch (pixel_format)
    {
    case FORMAT_RGB:
        return {8, PNG_COLOR_TYPE_RGB};
    case FORMAT_GRAY:
        return {8, PNG_COLOR_TYPE_GRAY};
    case FORMAT_BW:
        // A set bit is white in both.
        return {1, PNG_COLOR_TYPE_GRAY};
    case FORMAT_INDEXED:
        return {8, PNG_COLOR_TYPE_PALETTE};
    default:
        throw ImageFileError("pixel format " + std::to_string(pixel_format) + " cannot be saved as PNG");
    }
}

// A PNG file written row by row through libpng.
class LibpngRowWriter
{
public:
    // palette: the entries of an indexed page, else null.
    LibpngRowWriter(const std::string& path, std::uint32_t width, std::uint32_t height, PngImageType type,
                    std::uint32_t resolution, const Palette* palette, const SaveOptions& options)
        : m_output(std::fopen(path.c_str(), "wb"))
    {
        if (!m_output)
            throw ImageFileError(std::strerror(errno));
        png_structp png = m_writer.Png();
        png_infop info = m_writer.Info();
        const png_uint_32 per_metre = PerMetreFromDpi(resolution);
        int palette_size = 256;
        png_color colours[256];
        if (palette)
        {
            // A count outside 1 to 256 writes the full table: 0 and 300 both give 256 entries,
            // while 16 gives 16.
            palette_size = palette->count >= 1 && palette->count <= 256 ? static_cast<int>(palette->count) : 256;
            for (int i = 0; i < 256; ++i)
                colours[i] = {palette->entries[i].red, palette->entries[i].green, palette->entries[i].blue};
        }
        // Cleared so that a value left by some earlier call is not reported as the reason for a
        // failure in this step.
        errno = 0;
        if (!GuardedStep(png, [&] {
                png_init_io(png, m_output.get());
                // Comes before the palette and the profile, which libpng checks against the colour
                // type set here.
                png_set_IHDR(png, info, width, height, type.bit_depth, type.colour_type, PNG_INTERLACE_NONE,
                             PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
                png_set_pHYs(png, info, per_metre, per_metre, PNG_RESOLUTION_METER);
                // The smallest file tries every row filter at the highest level.
                png_set_compression_level(png, options.png_level >= 0       ? options.png_level
                                               : options.smallest_file ? Z_BEST_COMPRESSION
                                                                       : Z_BEST_SPEED);
                png_set_filter(png, PNG_FILTER_TYPE_BASE, options.smallest_file ? PNG_ALL_FILTERS : PNG_FILTER_NONE);
                if (palette)
                    png_set_PLTE(png, info, colours, palette_size);
                if (!options.icc_profile.empty())
                    png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, options.icc_profile.data(),
                                 static_cast<png_uint_32>(options.icc_profile.size()));
                // Writes out what was set above, so every chunk that belongs before the image data
                // must be set by now.
                png_write_info(png, info);
            }))
            throw m_writer.Failure(errno);
    }

    // Takes rows in order from the top, exactly as many as the height given to the constructor:
    // libpng counts them and ends the compressed data with the last one.
    void WriteRow(const unsigned char* row)
    {
        png_structp png = m_writer.Png();
        if (!GuardedStep(png, [&] { png_write_row(png, row); }))
            throw m_writer.Failure(errno);
    }

    // Call after the last row. The destructor writes no end marker, so a file without this step
    // stays incomplete.
    void Finish()
    {
        if (!GuardedStep(m_writer.Png(), [&] { png_write_end(m_writer.Png(), m_writer.Info()); }))
            throw m_writer.Failure(errno);
        CloseWritten(m_output);
    }

private:
    FilePtr m_output;
    PngWriter m_writer;
};

// The smallest PNG, row by row: libpng's row filters see the rows in order.
class LibpngEncoder : public PageEncoder
{
public:
    LibpngEncoder(const OutputFile& file, const SaveOptions& options) : m_file(file), m_options(options) {}

    // A PNG holds a single page, so the page index is not used.
    void StartPage(const PageHeader& header, unsigned) override
    {
        m_writer.reset(new LibpngRowWriter(m_file.path, header.width, header.height, PngTypeOf(header.format),
                                           header.resolution, nullptr, m_options));
    }
    std::uint32_t PieceRows() const override { return 1; }
    // Only notes where the rows are; the compression happens in Write, because one compressed
    // stream runs through all rows. piece.count is not set here and must be filled in before
    // Write.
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
    // Nothing is left to do: EndPage has already finished and closed the file.
    void Close() override {}

private:
    OutputFile m_file;
    SaveOptions m_options;
    std::unique_ptr<LibpngRowWriter> m_writer;
};
}

std::unique_ptr<PageEncoder> CreatePngEncoder(const OutputFile& file, const SaveOptions& options)
{
    if (options.smallest_file)
        return std::unique_ptr<PageEncoder>(new LibpngEncoder(file, options));
    return CreatePngPieceEncoder(file, options);
}

// A trial run without a file: libpng gets the header and the profile in memory, so a profile it
// refuses is reported before any output exists. With no file involved, Failure gets 0 and uses
// libpng's message.
void CheckProfileForPng(std::uint32_t width, std::uint32_t height, PixelFormat format, const SaveOptions& options)
{
    if (options.icc_profile.empty())
        return;
    PngWriter writer;
    png_structp png = writer.Png();
    png_infop info = writer.Info();
    const int colour_type = format == FORMAT_RGB ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
    if (!GuardedStep(png, [&] {
            png_set_IHDR(png, info, width, height, 8, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                         PNG_FILTER_TYPE_DEFAULT);
            png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, options.icc_profile.data(),
                         static_cast<png_uint_32>(options.icc_profile.size()));
        }))
        throw writer.Failure(0);
}

void SavePng(const OutputFile& file, const BitmapData& page, const SaveOptions& options)
{
    const bool continuous_tone = page.pixel_format == FORMAT_RGB || page.pixel_format == FORMAT_GRAY;
    // Black-and-white and indexed pages take the row-by-row path below, as does everything when
    // smallest_file is set. So does a page with a width or height of 0, which png_set_IHDR then
    // refuses with an error.
    if (!options.smallest_file && continuous_tone && page.width > 0 && page.height > 0 && page.pixels)
    {
        SavePngInParallel(file, page, options);
        return;
    }
    const PngImageType type = PngTypeOf(page.pixel_format);
    LibpngRowWriter writer(file.path, page.width, page.height, type, page.resolution,
                           type.colour_type == PNG_COLOR_TYPE_PALETTE ? &page.palette : nullptr, options);
    for (std::uint32_t y = 0; y < page.height; ++y)
    {
        StopIfInterrupted(options);
        // The offset is computed as size_t: row 50000 at a stride of 100000 bytes starts at byte
        // 5000000000, which 32 bits cannot hold.
        writer.WriteRow(page.pixels + static_cast<std::size_t>(y) * page.stride);
    }
    writer.Finish();
}
}
