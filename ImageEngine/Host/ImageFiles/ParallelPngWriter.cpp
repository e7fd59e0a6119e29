// PNG of 8-bit grey or RGB pages written on all cores: the rows are cut into
// pieces that are deflated at the same time and joined into one zlib stream
// (each piece ends on a byte boundary with a sync flush; the checksums are
// combined). The file is an ordinary PNG with rows unfiltered, the fastest
// lossless choice for scans, and any reader takes it.
#include "Codecs.h"
#include "Resolution.h"
#include "RowStreams.h"
#include "StdioFile.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace imagefiles
{
namespace
{
const std::size_t PIECE_BYTES = 1 << 20;
const unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Deflate with a 32 KiB window and the level announced: the fastest for
// levels 0 and 1, then fast, default and best.
unsigned char ZlibLevelByte(int level)
{
    // The second byte of the zlib header also carries its check: with 0x78 before it, the 16-bit
    // value must be a multiple of 31. 0x789C is 30876 = 31 * 996, and the other three values
    // divide as well, so none can be altered alone.
    return level < 2 ? 0x01 : level < 6 ? 0x5E : level == 6 ? 0x9C : 0xDA;
}
const unsigned char FILTER_NONE = 0;

struct DeflatedPiece
{
    std::vector<unsigned char> bytes;
    // 1 is the Adler-32 of no data, the start value that later updates and combinations build on.
    uLong adler = 1;
    // Bytes before compression, the filter byte of each row included; adler32_combine needs this
    // length, not the compressed one.
    std::size_t raw_length = 0;
};

void AppendBigEndian(std::vector<unsigned char>& out, std::uint32_t value)
{
    // Highest byte first, as PNG and the zlib trailer want it: 258 becomes 0, 0, 1, 2.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

class PngFileOutput
{
public:
    explicit PngFileOutput(const std::string& path) : m_file(std::fopen(path.c_str(), "wb"))
    {
        if (!m_file)
            throw ImageFileError(std::strerror(errno));
        Write(PNG_SIGNATURE, sizeof PNG_SIGNATURE);
    }
    PngFileOutput(const PngFileOutput&) = delete;
    PngFileOutput& operator=(const PngFileOutput&) = delete;

    // One chunk; the data may come in two parts (the IDAT pieces carry the
    // zlib header or trailer beside them).
    void Chunk(const char type[4], const unsigned char* data, std::size_t size, const unsigned char* more = nullptr,
               std::size_t more_size = 0)
    {
        std::vector<unsigned char> head;
        // The length field counts the data of both parts but neither the type nor the checksum.
        AppendBigEndian(head, static_cast<std::uint32_t>(size + more_size));
        for (int i = 0; i < 4; ++i)
            head.push_back(static_cast<unsigned char>(type[i]));
        // The chunk checksum covers the type and the data but not the length, so it starts 4 bytes
        // into head.
        uLong crc = crc32(0, head.data() + 4, 4);
        // A null buffer would ask zlib for the initial value instead.
        if (size > 0)
            crc = crc32_z(crc, data, size);
        if (more_size > 0)
            crc = crc32_z(crc, more, more_size);
        Write(head.data(), head.size());
        Write(data, size);
        Write(more, more_size);
        std::vector<unsigned char> tail;
        AppendBigEndian(tail, static_cast<std::uint32_t>(crc));
        Write(tail.data(), tail.size());
    }

    void Close() { CloseWritten(m_file); }

private:
    void Write(const unsigned char* data, std::size_t size)
    {
        if (size > 0 && std::fwrite(data, 1, size, m_file.get()) != size)
            throw ImageFileError(std::strerror(errno));
    }

    FilePtr m_file;
};

struct ZStream
{
    z_stream stream{};
    // Set only after deflateInit2 succeeds, so the destructor ends just those streams that were
    // begun, also when an exception leaves DeflateRows.
    bool open = false;
    ~ZStream()
    {
        if (open)
            deflateEnd(&stream);
    }
};

// Feeds the input to the stream, growing the output as it fills.
void DeflateInto(ZStream& z, std::vector<unsigned char>& out, std::size_t& used, const unsigned char* data,
                 std::size_t size, int flush)
{
    // zlib declares its input pointer non-const by default, but deflate only reads through it.
    z.stream.next_in = const_cast<unsigned char*>(data);
    z.stream.avail_in = static_cast<uInt>(size);
    for (;;)
    {
        // Doubling needs a buffer that is not empty, since twice 0 stays 0; DeflateRows provides
        // at least 64 bytes. used counts the bytes filled so far and carries over from call to
        // call.
        if (out.size() - used < 64)
            out.resize(out.size() * 2);
        // Set again on each pass because resize may have moved the buffer.
        z.stream.next_out = out.data() + used;
        z.stream.avail_out = static_cast<uInt>(out.size() - used);
        const int status = deflate(&z.stream, flush);
        used = out.size() - z.stream.avail_out;
        if (status == Z_STREAM_ERROR)
            throw ImageFileError("compressing the image failed");
        // Done once all input is in and the flush left room to spare.
        if (z.stream.avail_in == 0 && z.stream.avail_out > 0 && (flush != Z_FINISH || status == Z_STREAM_END))
            return;
    }
}

// Rows [first, end) of a page of the given height as raw deflate data;
// only the page's last piece is final.
DeflatedPiece DeflateRows(const unsigned char* rows, std::size_t stride, std::size_t row_bytes, std::uint32_t first,
                          std::uint32_t end, std::uint32_t height, int level, const SaveOptions& options)
{
    DeflatedPiece piece;
    ZStream z;
    // Negative window bits give raw deflate without zlib header or checksum, so that pieces can be
    // laid end to end in one stream. StartPage writes the header and Write the trailer instead.
    // Each piece has a fresh stream and never refers back to rows of the piece before, which lets
    // pieces be deflated in any order.
    if (deflateInit2(&z.stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw ImageFileError("not enough memory to compress the image");
    z.open = true;
    piece.raw_length = (row_bytes + 1) * (end - first);
    // Room for the expected worst case plus the 64 spare bytes that DeflateInto looks for, so
    // growing should be rare.
    piece.bytes.resize(deflateBound(&z.stream, static_cast<uLong>(piece.raw_length)) + 64);
    std::size_t used = 0;
    const bool last = end == height;
    for (std::uint32_t y = first; y < end; ++y)
    {
        StopIfInterrupted(options);
        const unsigned char* row = rows + static_cast<std::size_t>(y - first) * stride;
        // Raw deflate keeps no checksum of its own, so it is computed here over the uncompressed
        // bytes, in the order they are fed to the stream: filter byte, then row.
        piece.adler = adler32_z(piece.adler, &FILTER_NONE, 1);
        piece.adler = adler32_z(piece.adler, row, row_bytes);
        DeflateInto(z, piece.bytes, used, &FILTER_NONE, 1, Z_NO_FLUSH);
        // Only the last row of a piece flushes. A sync flush ends on a whole byte without marking
        // the final block, so the next piece can follow; Z_FINISH marks it, and a reader stops
        // there. With 300 rows in pieces of 128, rows 127 and 255 sync and row 299 finishes.
        const int flush = y + 1 < end ? Z_NO_FLUSH : (last ? Z_FINISH : Z_SYNC_FLUSH);
        DeflateInto(z, piece.bytes, used, row, row_bytes, flush);
    }
    piece.bytes.resize(used);
    return piece;
}

std::vector<unsigned char> HeaderChunk(const PageHeader& page)
{
    std::vector<unsigned char> header;
    AppendBigEndian(header, page.width);
    AppendBigEndian(header, page.height);
    header.push_back(8);
    header.push_back(page.format == FORMAT_RGB ? 2 : 0);
    // Compression method, filter method and no interlacing, which brings the header to its fixed
    // 13 bytes: 4 + 4 + 1 + 1 + 3.
    header.insert(header.end(), {0, 0, 0});
    return header;
}

std::vector<unsigned char> ProfileChunk(const IccProfile& profile)
{
    static const char NAME[] = "ICC profile";
    std::vector<unsigned char> chunk;
    for (char c : NAME)
        chunk.push_back(static_cast<unsigned char>(c)); // with its terminating zero
    chunk.push_back(0);                                 // deflate
    // Goes into compress2 as the capacity of packed and comes back as the length used, so only
    // that many bytes are copied below.
    uLongf size = compressBound(static_cast<uLong>(profile.size()));
    std::vector<unsigned char> packed(size);
    if (compress2(packed.data(), &size, profile.data(), static_cast<uLong>(profile.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw ImageFileError("compressing the colour profile failed");
    chunk.insert(chunk.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(size));
    return chunk;
}

// Each piece of at most PIECE_BYTES of rows, and more than half of it,
// becomes one IDAT chunk.
class PngPieceEncoder : public PageEncoder
{
public:
    // A negative png_level means that none was chosen and selects the fastest compression.
    PngPieceEncoder(const OutputFile& file, const SaveOptions& options)
        : m_file(file), m_options(options), m_level(options.png_level >= 0 ? options.png_level : Z_BEST_SPEED)
    {
    }

    void StartPage(const PageHeader& header, unsigned) override
    {
        // Comes before the file is opened, because opening it for writing empties a file already
        // there.
        CheckProfileForPng(header.width, header.height, header.format, m_options);
        m_header = header;
        m_row_bytes = static_cast<std::size_t>(header.width) * (header.format == FORMAT_RGB ? 3 : 1);
        // The extra byte is the filter byte in front of each row.
        m_piece_rows = PowerOfTwoRows(PIECE_BYTES, m_row_bytes + 1);
        m_output.reset(new PngFileOutput(m_file.path));
        const std::vector<unsigned char> chunk = HeaderChunk(header);
        m_output->Chunk("IHDR", chunk.data(), chunk.size());
        std::vector<unsigned char> density;
        const std::uint32_t per_metre = PerMetreFromDpi(header.resolution);
        AppendBigEndian(density, per_metre);
        AppendBigEndian(density, per_metre);
        density.push_back(1); // per metre
        m_output->Chunk("pHYs", density.data(), density.size());
        if (!m_options.icc_profile.empty())
        {
            const std::vector<unsigned char> profile = ProfileChunk(m_options.icc_profile);
            m_output->Chunk("iCCP", profile.data(), profile.size());
        }
        // The header gets an IDAT chunk of its own. Readers join the data of consecutive IDAT
        // chunks, so chunk borders may fall anywhere in the zlib stream, but no other chunk may
        // come between them.
        const unsigned char zlib_header[2] = {0x78, ZlibLevelByte(m_level)};
        m_output->Chunk("IDAT", zlib_header, sizeof zlib_header);
    }

    std::uint32_t PieceRows() const override { return m_piece_rows; }

    // Called from several threads at once, so it changes nothing but the piece; the members it
    // reads were set by StartPage. A piece taller than m_piece_rows becomes several parts, with
    // part_ends holding the running end of each in bytes.
    void Encode(const unsigned char* rows, std::size_t stride, EncodedPiece& piece) const override
    {
        piece.bytes.clear();
        piece.part_ends.clear();
        uLong adler = 1;
        for (std::uint32_t first = 0; first < piece.count; first += m_piece_rows)
        {
            const std::uint32_t end = std::min(piece.count, first + m_piece_rows);
            // first and end count within the piece; adding piece.first turns them into page rows,
            // by which DeflateRows recognises the end of the page.
            const DeflatedPiece part = DeflateRows(rows + static_cast<std::size_t>(first) * stride, stride,
                                                   m_row_bytes, piece.first + first, piece.first + end,
                                                   m_header.height, m_level, m_options);
            adler = adler32_combine(adler, part.adler, static_cast<z_off_t>(part.raw_length));
            piece.bytes.insert(piece.bytes.end(), part.bytes.begin(), part.bytes.end());
            piece.part_ends.push_back(piece.bytes.size());
        }
        piece.check = static_cast<std::uint32_t>(adler);
    }

    void Write(EncodedPiece& piece) override
    {
        // Pieces must arrive in page order: the combined checksum depends on it, as does the data
        // in the file. The length is that of the piece's uncompressed rows with their filter
        // bytes.
        m_adler = adler32_combine(m_adler, piece.check, static_cast<z_off_t>((m_row_bytes + 1) * piece.count));
        const bool last_piece = piece.first + piece.count == m_header.height;
        std::vector<unsigned char> trailer;
        // Holds the whole page's checksum only once the last piece has been combined; for earlier
        // pieces it goes unused.
        AppendBigEndian(trailer, static_cast<std::uint32_t>(m_adler));
        std::size_t start = 0;
        for (std::size_t i = 0; i < piece.part_ends.size(); ++i)
        {
            const bool last = last_piece && i + 1 == piece.part_ends.size();
            m_output->Chunk("IDAT", piece.bytes.data() + start, piece.part_ends[i] - start,
                            last ? trailer.data() : nullptr, last ? trailer.size() : 0);
            start = piece.part_ends[i];
        }
    }

    void EndPage() override
    {
        m_output->Chunk("IEND", nullptr, 0);
        m_output->Close();
    }
    void Close() override {}

private:
    OutputFile m_file;
    SaveOptions m_options;
    int m_level;
    PageHeader m_header;
    std::size_t m_row_bytes = 0;
    std::uint32_t m_piece_rows = 1;
    // Checksum of all rows written so far. StartPage does not set it back, so an encoder serves
    // one page.
    uLong m_adler = 1;
    // Null until StartPage opens the file, so constructing an encoder touches nothing on disk.
    std::unique_ptr<PngFileOutput> m_output;
};
}

std::unique_ptr<PageEncoder> CreatePngPieceEncoder(const OutputFile& file, const SaveOptions& options)
{
    return std::unique_ptr<PageEncoder>(new PngPieceEncoder(file, options));
}

void SavePngInParallel(const OutputFile& file, const BitmapData& page, const SaveOptions& options)
{
    PngPieceEncoder encoder(file, options);
    WritePageInParallel(encoder, page, options);
}
}
