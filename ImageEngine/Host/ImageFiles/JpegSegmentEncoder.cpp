// JPEG pages coded on several threads. The page is cut into segments of
// whole MCU rows, and each segment is coded on its own as a small image with
// the page's tables: what an encoder writes between two restart markers is
// exactly that, since a restart resets the DC predictions and pads the last
// byte as the end of an image does. The file is the page's headers with a
// restart interval of one segment, the segments' coded data with RST
// markers between them, and the end marker. Each block's coefficients are
// those one encoder over the whole page gives, so the decoded pixels are
// too; any JPEG reader takes the file.
#include "BitmapAllocation.h"
#include "Codecs.h"
#include "JpegSupport.h"
#include "StdioFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace imagefiles
{
namespace
{
const std::uint32_t LARGEST_JPEG_DENSITY = 65535;
const unsigned LARGEST_RESTART_INTERVAL = 65535; // MCUs
// Segments of about this many rows spread the coding over the threads.
const std::uint32_t SEGMENT_ROWS = 64;
const unsigned char RESTART_MARKER = 0xD0;
const unsigned char END_OF_IMAGE[2] = {0xFF, 0xD9};

// libjpeg's output into a growing heap block; libjpeg may longjmp out of
// these callbacks, so the block is plain malloc memory freed by the owner.
struct MemoryDestination
{
    jpeg_destination_mgr base; // first, so libjpeg's pointer is also ours
    unsigned char* data = nullptr;
    std::size_t capacity = 0;

    MemoryDestination() = default;
    MemoryDestination(const MemoryDestination&) = delete;
    MemoryDestination& operator=(const MemoryDestination&) = delete;
    ~MemoryDestination() { std::free(data); }

    std::size_t Written() const { return capacity - base.free_in_buffer; }

    static void Start(j_compress_ptr info)
    {
        auto* self = reinterpret_cast<MemoryDestination*>(info->dest);
        self->Grow(info, 0);
    }
    static boolean Empty(j_compress_ptr info)
    {
        auto* self = reinterpret_cast<MemoryDestination*>(info->dest);
        self->Grow(info, self->capacity);
        return TRUE;
    }
    static void Term(j_compress_ptr) {}

    void Attach(jpeg_compress_struct& info)
    {
        base.init_destination = Start;
        base.empty_output_buffer = Empty;
        base.term_destination = Term;
        info.dest = &base;
    }

private:
    // libjpeg's empty_output_buffer hands over the whole buffer as full.
    void Grow(j_compress_ptr info, std::size_t used)
    {
        const std::size_t wanted = std::max<std::size_t>(capacity * 2, 1 << 16);
        auto* grown = static_cast<unsigned char*>(std::realloc(data, wanted));
        if (!grown)
            ERREXIT(info, JERR_OUT_OF_MEMORY);
        data = grown;
        capacity = wanted;
        base.next_output_byte = data + used;
        base.free_in_buffer = capacity - used;
    }
};

// Where the scan's coded data starts: just past the start-of-scan segment.
std::size_t ScanDataStart(const unsigned char* data, std::size_t size)
{
    std::size_t position = 2; // past SOI
    while (position + 4 <= size && data[position] == 0xFF)
    {
        const unsigned char marker = data[position + 1];
        const std::size_t length = (static_cast<std::size_t>(data[position + 2]) << 8) | data[position + 3];
        position += 2 + length;
        if (marker == 0xDA)
            return position;
    }
    throw ImageFileError("the JPEG encoder wrote no scan");
}

class JpegSegmentEncoder : public PageEncoder
{
public:
    JpegSegmentEncoder(const OutputFile& file, const SaveOptions& options) : m_file(file), m_options(options) {}

    void StartPage(const PageHeader& header, unsigned) override
    {
        if (header.format != FORMAT_GRAY && header.format != FORMAT_RGB)
            throw ImageFileError("a JPEG file holds grey or RGB images only, not pixel format " +
                                 std::to_string(header.format));
        if (header.resolution > LARGEST_JPEG_DENSITY)
            throw ImageFileError("a JPEG file cannot record " + std::to_string(header.resolution) + " dpi");
        if (m_options.jpeg_quality < 1 || m_options.jpeg_quality > 100)
            throw ImageFileError("the JPEG quality must lie between 1 and 100, not " +
                                 std::to_string(m_options.jpeg_quality));
        m_header = header;
        // Grey is one 8 x 8 block per MCU; colour is subsampled 2 x 2.
        const std::uint32_t mcu_size = header.format == FORMAT_RGB ? 16 : 8;
        const std::uint32_t mcus_per_row = (header.width + mcu_size - 1) / mcu_size;
        const std::uint32_t mcu_rows = std::max<std::uint32_t>(
            1, std::min<std::uint32_t>(SEGMENT_ROWS / mcu_size, LARGEST_RESTART_INTERVAL / mcus_per_row));
        m_segment_rows = mcu_rows * mcu_size;
        m_restart_interval = mcu_rows * mcus_per_row;
        if (mcus_per_row > LARGEST_RESTART_INTERVAL)
            throw ImageFileError("a JPEG row of " + std::to_string(header.width) + " pixels is too wide");

        m_output.reset(std::fopen(m_file.path.c_str(), "wb"));
        if (!m_output)
            throw ImageFileError(std::strerror(errno));
        const std::vector<unsigned char> headers = PageHeaders();
        Put(headers.data(), headers.size());
    }

    std::uint32_t PieceRows() const override { return m_segment_rows; }

    void Encode(const unsigned char* rows, std::size_t stride, EncodedPiece& piece) const override
    {
        piece.bytes.clear();
        piece.part_ends.clear();
        for (std::uint32_t first = 0; first < piece.count; first += m_segment_rows)
        {
            const std::uint32_t count = std::min(m_segment_rows, piece.count - first);
            CodeSegment(rows + static_cast<std::size_t>(first) * stride, stride, count, piece.bytes);
            piece.part_ends.push_back(piece.bytes.size());
        }
    }

    void Write(EncodedPiece& piece) override
    {
        std::size_t start = 0;
        std::uint32_t segment = piece.first / m_segment_rows;
        for (std::size_t end : piece.part_ends)
        {
            if (segment > 0)
            {
                const unsigned char marker[2] = {0xFF, static_cast<unsigned char>(RESTART_MARKER + (segment - 1) % 8)};
                Put(marker, sizeof marker);
            }
            Put(piece.bytes.data() + start, end - start);
            start = end;
            ++segment;
        }
    }

    void EndPage() override
    {
        Put(END_OF_IMAGE, sizeof END_OF_IMAGE);
        CloseWritten(m_output);
    }

    void Close() override {}

private:
    void SetUp(jpeg_compress_struct& info, std::uint32_t height) const
    {
        info.image_width = m_header.width;
        info.image_height = height;
        info.input_components = m_header.format == FORMAT_RGB ? 3 : 1;
        info.in_color_space = m_header.format == FORMAT_RGB ? JCS_RGB : JCS_GRAYSCALE;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, m_options.jpeg_quality, TRUE);
    }

    // SOI, JFIF, the colour profile, tables, frame and scan headers with the
    // restart interval: what libjpeg writes before the first row's data.
    std::vector<unsigned char> PageHeaders() const
    {
        JpegWriter writer;
        jpeg_compress_struct& info = writer.Info();
        MemoryDestination destination;
        const std::vector<unsigned char> blank_row(static_cast<std::size_t>(RowBytes(m_header.width, m_header.format)));
        std::size_t written = 0;
        std::size_t scan_start = 0;
        if (!GuardedStep(writer.Errors(), [&] {
                destination.Attach(info);
                SetUp(info, m_header.height);
                info.write_JFIF_header = TRUE;
                info.density_unit = 1;
                info.X_density = static_cast<UINT16>(m_header.resolution);
                info.Y_density = static_cast<UINT16>(m_header.resolution);
                info.restart_interval = m_restart_interval;
                jpeg_start_compress(&info, TRUE);
                if (!m_options.icc_profile.empty())
                    jpeg_write_icc_profile(&info, m_options.icc_profile.data(),
                                           static_cast<unsigned int>(m_options.icc_profile.size()));
                // The frame and scan headers go out with the first row.
                JSAMPROW row = const_cast<unsigned char*>(blank_row.data());
                jpeg_write_scanlines(&info, &row, 1);
                written = destination.Written();
            }))
            throw writer.Failure(0);
        scan_start = ScanDataStart(destination.data, written);
        jpeg_abort_compress(&info);
        return std::vector<unsigned char>(destination.data, destination.data + scan_start);
    }

    // The segment's coded data, appended to out.
    void CodeSegment(const unsigned char* rows, std::size_t stride, std::uint32_t count,
                     std::vector<unsigned char>& out) const
    {
        JpegWriter writer;
        jpeg_compress_struct& info = writer.Info();
        MemoryDestination destination;
        std::size_t written = 0;
        if (!GuardedStep(writer.Errors(), [&] {
                destination.Attach(info);
                SetUp(info, count);
                info.write_JFIF_header = FALSE;
                jpeg_start_compress(&info, TRUE);
                while (info.next_scanline < info.image_height)
                {
                    StopIfInterrupted(m_options);
                    const unsigned char* row_start = rows + static_cast<std::size_t>(info.next_scanline) * stride;
                    JSAMPROW row = const_cast<unsigned char*>(row_start);
                    jpeg_write_scanlines(&info, &row, 1);
                }
                jpeg_finish_compress(&info);
                written = destination.Written();
            }))
            throw writer.Failure(0);
        const std::size_t start = ScanDataStart(destination.data, written);
        if (written < start + 2 || std::memcmp(destination.data + written - 2, END_OF_IMAGE, 2) != 0)
            throw ImageFileError("the JPEG encoder wrote no end marker");
        out.insert(out.end(), destination.data + start, destination.data + written - 2);
    }

    void Put(const unsigned char* data, std::size_t size)
    {
        if (size > 0 && std::fwrite(data, 1, size, m_output.get()) != size)
            throw ImageFileError(std::strerror(errno));
    }

    OutputFile m_file;
    SaveOptions m_options;
    PageHeader m_header;
    std::uint32_t m_segment_rows = 8;
    unsigned m_restart_interval = 0;
    FilePtr m_output;
};
}

std::unique_ptr<PageEncoder> CreateJpegEncoder(const OutputFile& file, const SaveOptions& options)
{
    return std::unique_ptr<PageEncoder>(new JpegSegmentEncoder(file, options));
}

void SaveJpeg(const OutputFile& file, const BitmapData& page, const SaveOptions& options)
{
    JpegSegmentEncoder encoder(file, options);
    WritePageInParallel(encoder, page, options);
}
}
