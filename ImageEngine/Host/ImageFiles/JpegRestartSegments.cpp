/*
 * Cuts the coded data of a one-scan JPEG at its restart markers, so that rows can be decoded
 * without those above them. RestartSegmentRows tells from libjpeg's header whether the markers
 * fall on whole MCU rows. The constructor copies the headers and searches the scan once for the
 * start and end of each segment. Stream then joins the headers and a range of segments into a
 * smaller JPEG, with its height and marker numbers adjusted. Stream leaves the object unchanged
 * but moves the file's position, so concurrent calls need a file each.
 */
#include "JpegRestartSegments.h"

#include "ImageFile.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace imagefiles
{
namespace
{
const unsigned char MARKER = 0xFF;
const unsigned char START_OF_IMAGE = 0xD8;
const unsigned char START_OF_SCAN = 0xDA;
const unsigned char END_OF_IMAGE = 0xD9;
const unsigned char FIRST_RESTART = 0xD0;
const unsigned char LAST_RESTART = 0xD7;
const unsigned char STUFFED_ZERO = 0x00;
// The scan is searched for its markers in blocks of this many bytes.
const std::size_t SCAN_BLOCK_BYTES = std::size_t{1} << 20;

ImageFileError Corrupt(const std::string& what)
{
    return ImageFileError("the JPEG file is truncated or corrupt: " + what);
}

// Plain fseek takes a long, which has 32 bits on Windows, so the 64-bit calls are used.
bool SeekTo(std::FILE* file, std::uint64_t offset)
{
#ifdef _WIN32
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

int NextByte(std::FILE* file)
{
    const int byte = std::fgetc(file);
    if (byte == EOF)
        throw Corrupt("it ends in its headers");
    return byte;
}

bool IsFrameMarker(unsigned char marker)
{
    // SOF0 to SOF15 but DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// These markers have no length field; reading one would swallow the bytes of the next marker.
bool IsStandalone(unsigned char marker)
{
    return marker == 0x01 || (marker >= FIRST_RESTART && marker <= LAST_RESTART);
}
}

// In a scan of one component an MCU is a single block of 8 rows, whatever the sampling factors
// say. An interleaved scan with a vertical factor of 2 gives 16.
std::uint32_t McuRows(const jpeg_decompress_struct& info)
{
    return info.comps_in_scan == 1 ? DCTSIZE : static_cast<std::uint32_t>(info.max_v_samp_factor) * DCTSIZE;
}

std::uint32_t RestartSegmentRows(jpeg_decompress_struct& info)
{
    // Segments stand for whole rows only when one sequential Huffman scan holds all the components
    // and has restart markers. 0 means the page has to be read from the top.
    if (info.progressive_mode || info.arith_code || jpeg_has_multiple_scans(&info) || info.restart_interval == 0 ||
        info.comps_in_scan != info.num_components)
        return 0;
    // A scan of one component has MCUs of one block, an interleaved scan
    // MCUs of the largest sampling factors.
    const std::uint32_t mcu_width =
        info.comps_in_scan == 1 ? DCTSIZE : static_cast<std::uint32_t>(info.max_h_samp_factor) * DCTSIZE;
    // For a width of 1000 and MCUs 16 wide this is 63. A restart interval of 126 is then two MCU
    // rows, or 32 pixel rows if they are 16 high; an interval of 100 would end in mid-row and
    // gives 0.
    const std::uint32_t mcus_per_row = (info.image_width + mcu_width - 1) / mcu_width;
    if (info.restart_interval % mcus_per_row != 0)
        return 0;
    return info.restart_interval / mcus_per_row * McuRows(info);
}

// The segment_rows passed in must be the non-zero result of RestartSegmentRows, as the height is
// divided by it.
JpegRestartSegments::JpegRestartSegments(std::FILE* file, std::uint32_t height, std::uint32_t segment_rows)
    : m_height(height), m_segment_rows(segment_rows)
{
    if (!SeekTo(file, 0) || NextByte(file) != MARKER || NextByte(file) != START_OF_IMAGE)
        throw Corrupt("it does not start as a JPEG file");
    m_header = {MARKER, START_OF_IMAGE};
    bool framed = false;
    for (;;)
    {
        if (NextByte(file) != MARKER)
            throw Corrupt("a marker is missing in its headers");
        int marker = NextByte(file);
        while (marker == MARKER) // fill bytes
            marker = NextByte(file);
        m_header.push_back(MARKER);
        m_header.push_back(static_cast<unsigned char>(marker));
        if (IsStandalone(static_cast<unsigned char>(marker)))
            continue;
        const int high = NextByte(file);
        const int low = NextByte(file);
        const std::size_t length = static_cast<std::size_t>(high) << 8 | static_cast<std::size_t>(low);
        // The length counts its own two bytes, so a smaller value would make length - 2 below wrap
        // to a huge count.
        if (length < 2)
            throw Corrupt("a header has a wrong length");
        const std::size_t start = m_header.size();
        m_header.push_back(static_cast<unsigned char>(high));
        m_header.push_back(static_cast<unsigned char>(low));
        m_header.resize(start + length);
        if (std::fread(m_header.data() + start + 2, 1, length - 2, file) != length - 2)
            throw Corrupt("it ends in its headers");
        if (IsFrameMarker(static_cast<unsigned char>(marker)))
        {
            // The fixed part takes 8 bytes: length 2, precision 1, height 2, width 2 and the
            // number of components 1. Stream later overwrites the height, so it must be there.
            if (length < 8)
                throw Corrupt("its frame header is too short");
            m_height_at = start + 3; // after the length and the sample precision
            framed = true;
        }
        // Leaves the loop after the scan header has been copied too, with the file standing at the
        // first coded byte.
        if (marker == START_OF_SCAN)
            break;
    }
    if (!framed)
        throw Corrupt("its frame header is missing");

    // The scan's coded data: a marker byte is followed by a stuffed zero in
    // the data, by fill bytes, or by a marker.
    std::uint64_t offset = m_header.size();
    m_starts.push_back(offset);
    std::vector<unsigned char> block(SCAN_BLOCK_BYTES);
    // Kept across blocks, so a marker whose 0xFF ends one block and whose code starts the next is
    // still found.
    bool after_marker_byte = false;
    bool ended = false;
    while (!ended)
    {
        const std::size_t count = std::fread(block.data(), 1, block.size(), file);
        if (count == 0)
            throw Corrupt("it ends before its last row");
        for (std::size_t i = 0; i < count && !ended; ++i)
        {
            if (!after_marker_byte)
            {
                const void* found = std::memchr(block.data() + i, MARKER, count - i);
                if (!found)
                    break;
                i = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - block.data());
                after_marker_byte = true;
                continue;
            }
            const unsigned char code = block[i];
            // A fill byte: the state stays as it is, and the next byte is tried as the code.
            if (code == MARKER)
                continue;
            after_marker_byte = false;
            if (code == STUFFED_ZERO)
                continue;
            // The place of the 0xFF just before the code. When i is 0 that is the last byte of the
            // block before.
            const std::uint64_t marker_at = offset + i - 1;
            m_ends.push_back(marker_at);
            if (code >= FIRST_RESTART && code <= LAST_RESTART)
            {
                // Restart markers run from D0 to D7 and start over: the ninth has index 8, and 8 %
                // 8 asks for D0 again. A gap would shift all later segments to wrong rows.
                if (code != FIRST_RESTART + (m_ends.size() - 1) % 8)
                    throw Corrupt("its restart markers are out of order");
                m_starts.push_back(offset + i + 1);
            }
            else
                ended = true; // the end of the image, or what follows the scan
        }
        offset += count;
    }
    // Rounded up because the last segment may be short: 1000 rows in segments of 64 make 16. A
    // lost or extra marker shows up here as a wrong count.
    const std::uint64_t expected = (static_cast<std::uint64_t>(height) + segment_rows - 1) / segment_rows;
    if (m_starts.size() != expected)
        throw Corrupt("its restart markers do not match its height");
}

// Takes the segments from first up to but not including end; first must be below end, and end at
// most the number of segments.
std::vector<unsigned char> JpegRestartSegments::Stream(std::FILE* file, std::uint32_t first, std::uint32_t end) const
{
    std::vector<unsigned char> stream(m_header);
    // The last segment is cut to the page. Segments 1 to 3 of 64 rows give 256 - 64 = 192 rows,
    // while an end of 16 at height 1000 counts up to row 1000, not 1024.
    const std::uint64_t rows = std::min<std::uint64_t>(m_height, static_cast<std::uint64_t>(end) * m_segment_rows) -
                               static_cast<std::uint64_t>(first) * m_segment_rows;
    // The frame header stores the height in two bytes, high byte first.
    stream[m_height_at] = static_cast<unsigned char>(rows >> 8);
    stream[m_height_at + 1] = static_cast<unsigned char>(rows & 0xFF);
    // The segments lie one after the other with their restart markers
    // between them, which are numbered again from 0.
    const std::uint64_t base = m_starts[first];
    // Runs up to the marker that ends the last segment, without it; the markers between the
    // segments are included.
    const std::size_t data_bytes = static_cast<std::size_t>(m_ends[end - 1] - base);
    const std::size_t data_at = stream.size();
    stream.resize(data_at + data_bytes);
    if (!SeekTo(file, base) || std::fread(stream.data() + data_at, 1, data_bytes, file) != data_bytes)
        throw Corrupt("its coded data cannot be read");
    // A decoder expects the first restart marker of a scan to be D0. For segments 3 to 5 the two
    // markers between them, D3 and D4, become D0 and D1. The + 1 steps over the 0xFF to the code.
    for (std::uint32_t segment = first; segment + 1 < end; ++segment)
        stream[data_at + static_cast<std::size_t>(m_ends[segment] - base) + 1] =
            static_cast<unsigned char>(FIRST_RESTART + (segment - first) % 8);
    // The marker after the last segment was left out, so the stream gets an end of image of its
    // own.
    stream.push_back(MARKER);
    stream.push_back(END_OF_IMAGE);
    return stream;
}
}
