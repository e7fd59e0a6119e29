// The restart segments of a sequential JPEG file whose restart markers fall
// at the start of MCU rows, each of which a decoder may start at: a restart
// resets the DC predictions and starts on a byte of its own. A few segments
// make a stream that libjpeg decodes as an image of its own: the file's
// headers with the height of those rows, their coded data with the restart
// markers numbered from 0, and the end marker. Its blocks are those of the
// whole file's; only the chroma upsampling at its top and bottom edges,
// which reaches one chroma row across, sees its own edges instead of the
// neighbouring rows.
#ifndef HOST_IMAGE_FILES_JPEG_RESTART_SEGMENTS_H
#define HOST_IMAGE_FILES_JPEG_RESTART_SEGMENTS_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace imagefiles
{
// The image rows of each restart segment where a decoder may start at every
// one: a single sequential Huffman scan of all components whose restart
// interval is whole MCU rows. 0 otherwise. For a header read by libjpeg.
std::uint32_t RestartSegmentRows(jpeg_decompress_struct& info);
// The image rows of one MCU row.
std::uint32_t McuRows(const jpeg_decompress_struct& info);

class JpegRestartSegments
{
public:
    // Reads the file's markers up to its scan and the scan's restart markers.
    // Throws ImageFileError when they are not those of a file of this height
    // in segments of segment_rows rows (cut short, markers missing or out of
    // order).
    JpegRestartSegments(std::FILE* file, std::uint32_t height, std::uint32_t segment_rows);

    std::uint32_t SegmentRows() const { return m_segment_rows; }
    std::uint32_t Count() const { return static_cast<std::uint32_t>(m_starts.size()); }

    // Segments first ... end - 1 as an image of their rows, read from file.
    std::vector<unsigned char> Stream(std::FILE* file, std::uint32_t first, std::uint32_t end) const;

private:
    std::uint32_t m_height;
    std::uint32_t m_segment_rows;
    std::vector<unsigned char> m_header; // from the start of the file to the end of the scan's header
    std::size_t m_height_at = 0;         // where the frame's height lies in the header
    std::vector<std::uint64_t> m_starts; // where each segment's coded data begins in the file
    std::vector<std::uint64_t> m_ends;   // and ends, before its restart or end marker
};
}

#endif
