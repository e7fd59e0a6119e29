// What the TIFF reader and the writers share: libtiff handles whose first
// error becomes our message, and the tags of a page being written.
#ifndef HOST_IMAGE_FILES_TIFF_SUPPORT_H
#define HOST_IMAGE_FILES_TIFF_SUPPORT_H

#include "ImageFile.h"

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string>

namespace imagefiles
{
// The first error libtiff reported on a handle; its later ones follow from it.
struct TiffMessages
{
    std::string first_error;

    std::string Reason(const char* fallback) const { return first_error.empty() ? fallback : first_error; }
};

struct TiffCloser
{
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

TiffPtr OpenTiff(const std::string& path, const char* mode, TiffMessages& messages);

struct TiffPageFormat
{
    std::uint16_t samples_per_pixel;
    std::uint16_t bits_per_sample;
    std::uint16_t photometric;
};

struct TiffPageTags
{
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t resolution;
    TiffPageFormat format;
    std::uint32_t rows_per_strip; // 0: libtiff's default
};

// The Deflate level of the options: fastest unless the smallest file is wanted.
int DeflateLevel(const SaveOptions& options);

// Geometry, compression, resolution, colour profile and page number; throws
// ImageFileError when this libtiff lacks the compression asked for.
void SetPageTags(TIFF* tiff, const TiffPageTags& tags, const SaveOptions& options, std::size_t index,
                 std::size_t page_count);
}

#endif
