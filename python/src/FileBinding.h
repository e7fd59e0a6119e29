// descreen_file(src, dst, ...): a scan file in, its descreened file out,
// streamed as the descreen tool streams it (the same file bytes): every
// page, the resolution, the ICC profile and the TIFF compression are kept,
// and the output appears only once it is whole.
#ifndef PYTHON_FILE_BINDING_H
#define PYTHON_FILE_BINDING_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pydescreen
{
struct DescreenedFile
{
    unsigned pages = 0;
    std::uint64_t pixels = 0; // over all pages
    std::string format;       // "TIFF", "PNG" or "JPEG": the output's
    std::vector<std::string> warnings;
};

// Raises FileError (OSError) naming the file and the reason, ValueError for
// a bad argument, MemoryError when memory runs out.
// Pages above max_megapixels are refused as FileError before their pixels are read.
DescreenedFile DescreenFile(const std::string& source, const std::string& destination, std::optional<long long> dpi,
                            const std::string& method, std::optional<long long> lpi, long long threads,
                            long long max_megapixels);
}

#endif
