// One scan file descreened into one output file, page after page, each page
// streamed from its decoder through the banded filter into the encoder
// (DescreenStream). The output keeps the pages, the resolution, the ICC
// profile and, by default, the input's TIFF compression; it is renamed into
// place only once every page is written, so a failure leaves nothing.
// The descreen tool and the Python package both descreen their files here.
#ifndef HOST_DESCREEN_FILE_STREAM_H
#define HOST_DESCREEN_FILE_STREAM_H

#include "BandedDescreen.h"
#include "ImageFile.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace descreen
{
struct FileStreamSettings
{
    unsigned threads = 1;  // decoding, filtering and encoding threads per file
    std::uint32_t dpi = 0; // 0 keeps the file's
    bool smallest_files = false;
    std::uint32_t max_megapixels = imagefiles::DEFAULT_MAX_MEGAPIXELS;
    // TIFF outputs: this compression, or the input's where a TIFF can keep it.
    bool tiff_compression_given = false;
    imagefiles::TiffCompression tiff_compression = imagefiles::TiffCompression::Deflate;
    int png_level = -1; // zlib level of PNG outputs; -1 for the default
    MethodSettings method;
    // Polled while the files are read, filtered and written; true stops.
    imagefiles::InterruptCheck stop_requested = nullptr;
};

// Told on the calling thread as the file goes; any of them may be empty.
struct FileStreamEvents
{
    // A conversion that loses information, as each page opens.
    std::function<void(const std::string& warning)> warning;
    // Why the format makes the decoder hold the page whole, as it opens.
    std::function<void(const std::string& reason)> whole_page;
    // The percentage of the page's rows written, each time it grows.
    std::function<void(unsigned page, unsigned page_count, int percent)> progress;
    // The page's filter outcome, before a cancel or failure is thrown.
    std::function<void(unsigned page, unsigned page_count, const BandResult& outcome)> page_done;
};

struct StreamedFile
{
    unsigned pages = 0;
    std::uint64_t pixels = 0; // over all pages
    std::vector<std::string> warnings;
};

// The filter could not descreen a page: "cannot descreen 'INPUT': REASON".
class FileDescreenFailed : public std::runtime_error
{
public:
    FileDescreenFailed(const std::string& input, const std::string& reason)
        : std::runtime_error("cannot descreen '" + input + "': " + reason), m_reason(reason)
    {
    }
    const std::string& Reason() const { return m_reason; }

private:
    std::string m_reason;
};

// Throws ImageFileError for the files (naming the file), ImageFileInterrupted
// once stop_requested said so, FileDescreenFailed when the filter fails.
StreamedFile DescreenFileStream(const std::string& input, const std::string& output,
                                const FileStreamSettings& settings, const FileStreamEvents& events);
}

#endif
