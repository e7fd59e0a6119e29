// The descreen tool's own way through the files: every page streamed from
// its file through the built-in engine on several threads into the output,
// several files at once when asked. Texts and exit status are those of the
// tool's script: progress and outcomes as the host's CallBack shows them,
// "INPUT -> OUTPUT" on standard output, failures on standard error.
#ifndef HOST_DESCREEN_FILE_DESCREENING_H
#define HOST_DESCREEN_FILE_DESCREENING_H

#include "BandedDescreen.h"
#include "ImageFile.h"
#include "OutputPlan.h"

#include <cstdint>
#include <vector>

namespace descreen
{
struct FileRunSettings
{
    unsigned threads = 1; // per image
    unsigned jobs = 1;    // files at once
    bool quiet = false;
    std::uint32_t dpi = 0; // 0 keeps the file's
    bool smallest_files = false;
    std::uint32_t max_megapixels = imagefiles::DEFAULT_MAX_MEGAPIXELS;
    // Says which pages the format makes the decoder hold whole.
    bool verbose = false;
    // TIFF outputs: this compression, or the input's where a TIFF can keep it.
    bool tiff_compression_given = false;
    imagefiles::TiffCompression tiff_compression = imagefiles::TiffCompression::Deflate;
    int png_level = -1; // zlib level of PNG outputs; -1 for the default
    MethodSettings method;
};

// Returns the exit status: 0, 1 when a file failed, 130 after Ctrl-C.
int DescreenFiles(const std::vector<Job>& jobs, const FileRunSettings& settings);
}

#endif
