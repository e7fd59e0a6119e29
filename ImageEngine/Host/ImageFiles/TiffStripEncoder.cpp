// TIFF pages written strip by strip. Uncompressed and Deflate strips are
// encoded by the caller's threads (each strip is independent) and written
// raw; LZW, Zstandard and PackBits strips go through libtiff's own codecs
// when they are written.
#include "BitmapAllocation.h"
#include "Codecs.h"
#include "TiffSupport.h"

#ifdef DESCREEN_HAVE_LIBDEFLATE
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace imagefiles
{
namespace
{
// Strips of at most this many bytes, and more than half of it: large enough
// for Deflate, small enough to spread over the threads.
const std::size_t STRIP_BYTES = 256 * 1024;
// Past this many bytes of pixels a classic TIFF's 32-bit offsets may not reach.
const std::uint64_t CLASSIC_TIFF_BYTES = 0xF0000000u;

#ifdef DESCREEN_HAVE_LIBDEFLATE
struct CompressorFreer
{
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// One for each piece that a thread encodes: a compressor kept per thread
// would need a thread-local destructor, which the Windows runtime runs after
// the thread's own storage is gone.
class Deflater
{
public:
    explicit Deflater(int level) : m_compressor(libdeflate_alloc_compressor(level))
    {
        if (!m_compressor)
            throw ImageFileError("not enough memory to compress the image");
    }

    void Append(const std::vector<unsigned char>& raw, std::vector<unsigned char>& out) const
    {
        const std::size_t start = out.size();
        out.resize(start + libdeflate_zlib_compress_bound(m_compressor.get(), raw.size()));
        const std::size_t size = libdeflate_zlib_compress(m_compressor.get(), raw.data(), raw.size(),
                                                          out.data() + start, out.size() - start);
        if (size == 0)
            throw ImageFileError("compressing the image failed");
        out.resize(start + size);
    }

private:
    std::unique_ptr<libdeflate_compressor, CompressorFreer> m_compressor;
};
#else
class Deflater
{
public:
    explicit Deflater(int level) : m_level(level) {}

    void Append(const std::vector<unsigned char>& raw, std::vector<unsigned char>& out) const
    {
        const std::size_t start = out.size();
        uLongf size = compressBound(static_cast<uLong>(raw.size()));
        out.resize(start + size);
        if (compress2(out.data() + start, &size, raw.data(), static_cast<uLong>(raw.size()), m_level) != Z_OK)
            throw ImageFileError("compressing the image failed");
        out.resize(start + size);
    }

private:
    int m_level;
};
#endif

// The horizontal predictor of 8-bit samples: each sample less its left neighbour.
void Difference(unsigned char* row, std::size_t row_bytes, unsigned samples)
{
    for (std::size_t i = row_bytes; i-- > samples;)
        row[i] = static_cast<unsigned char>(row[i] - row[i - samples]);
}

class TiffStripEncoder : public PageEncoder
{
public:
    TiffStripEncoder(const OutputFile& file, const SaveOptions& options, unsigned page_count)
        : m_file(file), m_options(options), m_page_count(page_count)
    {
    }

    void StartPage(const PageHeader& header, unsigned index) override
    {
        m_header = header;
        m_row_bytes = static_cast<std::size_t>(RowBytes(header.width, header.format));
        m_samples = header.format == FORMAT_RGB ? 3 : 1;
        m_strip_rows = std::min(PowerOfTwoRows(STRIP_BYTES, m_row_bytes), header.height);
        if (!m_tiff)
        {
            // BigTIFF only where the offsets need it, for the readers that know no other.
            const std::uint64_t page_bytes = static_cast<std::uint64_t>(m_row_bytes) * header.height;
            const bool big = page_bytes * m_page_count > CLASSIC_TIFF_BYTES;
            m_tiff = OpenTiff(m_file.path, big ? "w8" : "w", m_messages);
            if (!m_tiff)
                throw ImageFileError(m_messages.Reason("the file cannot be created"));
        }
        const TiffPageFormat format = header.format == FORMAT_RGB ? TiffPageFormat{3, 8, PHOTOMETRIC_RGB}
                                                                  : TiffPageFormat{1, 8, PHOTOMETRIC_MINISBLACK};
        SetPageTags(m_tiff.get(), {header.width, header.height, header.resolution, format, m_strip_rows}, m_options,
                    index, m_page_count);
    }

    std::uint32_t PieceRows() const override { return m_strip_rows; }

    std::uint64_t KnownPageBytes() const override
    {
        return m_options.tiff_compression == TiffCompression::None
                   ? static_cast<std::uint64_t>(m_row_bytes) * m_header.height
                   : 0;
    }

    void Encode(const unsigned char* rows, std::size_t stride, EncodedPiece& piece) const override
    {
        piece.bytes.clear();
        piece.part_ends.clear();
        if (!CodedHere())
        {
            piece.rows = rows;
            piece.stride = stride;
            return;
        }
        const bool deflate = m_options.tiff_compression == TiffCompression::Deflate;
        std::unique_ptr<Deflater> deflater(deflate ? new Deflater(DeflateLevel(m_options)) : nullptr);
        std::vector<unsigned char> strip;
        for (std::uint32_t first = 0; first < piece.count; first += m_strip_rows)
        {
            const std::uint32_t count = std::min(m_strip_rows, piece.count - first);
            std::vector<unsigned char>& target = deflate ? strip : piece.bytes;
            const std::size_t start = deflate ? 0 : target.size();
            target.resize(start + count * m_row_bytes);
            for (std::uint32_t r = 0; r < count; ++r)
            {
                unsigned char* row = target.data() + start + r * m_row_bytes;
                std::memcpy(row, rows + (first + r) * stride, m_row_bytes);
                if (deflate)
                    Difference(row, m_row_bytes, m_samples);
            }
            if (deflate)
                deflater->Append(strip, piece.bytes);
            piece.part_ends.push_back(piece.bytes.size());
        }
    }

    void Write(EncodedPiece& piece) override
    {
        std::uint32_t strip = piece.first / m_strip_rows;
        if (!CodedHere())
        {
            // libtiff codes in place: each strip goes from a copy.
            for (std::uint32_t first = 0; first < piece.count; first += m_strip_rows, ++strip)
            {
                const std::uint32_t count = std::min(m_strip_rows, piece.count - first);
                m_strip.resize(count * m_row_bytes);
                for (std::uint32_t r = 0; r < count; ++r)
                    std::memcpy(m_strip.data() + r * m_row_bytes, piece.rows + (first + r) * piece.stride, m_row_bytes);
                const tmsize_t size = static_cast<tmsize_t>(m_strip.size());
                if (TIFFWriteEncodedStrip(m_tiff.get(), strip, m_strip.data(), size) < 0)
                    throw ImageFileError(m_messages.Reason("writing failed"));
            }
            return;
        }
        std::size_t start = 0;
        for (std::size_t end : piece.part_ends)
        {
            if (TIFFWriteRawStrip(m_tiff.get(), strip, piece.bytes.data() + start, static_cast<tmsize_t>(end - start)) < 0)
                throw ImageFileError(m_messages.Reason("writing failed"));
            start = end;
            ++strip;
        }
    }

    void EndPage() override
    {
        if (!TIFFWriteDirectory(m_tiff.get()))
            throw ImageFileError(m_messages.Reason("writing failed"));
    }

    void Close() override
    {
        if (!TIFFFlush(m_tiff.get()))
            throw ImageFileError(m_messages.Reason("writing failed"));
        m_tiff.reset();
    }

private:
    // Uncompressed and Deflate strips are coded by Encode, on any thread.
    bool CodedHere() const
    {
        return m_options.tiff_compression == TiffCompression::None ||
               m_options.tiff_compression == TiffCompression::Deflate;
    }

    OutputFile m_file;
    SaveOptions m_options;
    unsigned m_page_count;
    TiffMessages m_messages;
    TiffPtr m_tiff;
    PageHeader m_header;
    std::size_t m_row_bytes = 0;
    unsigned m_samples = 1;
    std::uint32_t m_strip_rows = 1;
    std::vector<unsigned char> m_strip;
};
}

std::unique_ptr<PageEncoder> CreateTiffEncoder(const OutputFile& file, const SaveOptions& options,
                                               unsigned page_count)
{
    return std::unique_ptr<PageEncoder>(new TiffStripEncoder(file, options, page_count));
}
}
