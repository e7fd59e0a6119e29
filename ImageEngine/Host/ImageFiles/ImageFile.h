// Image files in and out of BitmapData records: TIFF (multi-page), PNG and
// JPEG. Loading gives 8-bit grey or 24-bit RGB with rows aligned to 4 bytes;
// saving writes a temporary file beside the target and renames it, so a
// failed or interrupted save never leaves a partial output.
//
// Every failure is an ImageFileError whose text names the file and says what
// went wrong in terms a user understands.
#ifndef HOST_IMAGE_FILES_IMAGE_FILE_H
#define HOST_IMAGE_FILES_IMAGE_FILE_H

#include "BitmapData.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace imagefiles
{
class ImageFileError : public std::runtime_error
{
public:
    explicit ImageFileError(const std::string& text, std::string path = std::string())
        : std::runtime_error(text), m_path(std::move(path))
    {
    }
    // The file the text names; empty when it names none (a failed allocation).
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Raised when the interrupt check of the options reported a request to stop.
class ImageFileInterrupted : public ImageFileError
{
public:
    ImageFileInterrupted() : ImageFileError("interrupted") {}
};

using BitmapPtr = std::unique_ptr<BitmapData>;
using IccProfile = std::vector<unsigned char>;
// Polled between rows; true stops the load or save.
using InterruptCheck = bool (*)();

enum class FileFormat
{
    Tiff,
    Png,
    Jpeg
};

enum class TiffCompression
{
    None,
    Lzw,
    Deflate,
    Zstd,
    PackBits
};

const unsigned DEFAULT_RESOLUTION = 300;
const int DEFAULT_JPEG_QUALITY = 95;
// Above any real scan: A0 at 600 dpi is about 560 megapixels, A1 at 1200 dpi
// about 1 100.
const std::uint32_t DEFAULT_MAX_MEGAPIXELS = 2000;

struct LoadOptions
{
    unsigned page = 0;            // counted from 0; only TIFF has more than one
    std::uint32_t resolution = 0; // dpi that replaces the file's; 0 keeps the file's
    InterruptCheck interrupted = nullptr;
    // Larger images are refused before their pixels are allocated.
    std::uint32_t max_megapixels = DEFAULT_MAX_MEGAPIXELS;
    // Threads that may decode ahead of the reader (TIFF strips); 1: none.
    unsigned decode_threads = 1;
};

struct LoadedImage
{
    BitmapPtr bitmap;
    FileFormat format = FileFormat::Tiff;
    unsigned page_count = 1;
    bool resolution_from_file = false;
    IccProfile icc_profile;
    // Conversions that lost information (alpha dropped, 16 bits reduced, ...).
    std::vector<std::string> warnings;
};

struct SaveOptions
{
    int jpeg_quality = DEFAULT_JPEG_QUALITY;
    TiffCompression tiff_compression = TiffCompression::Deflate;
    // Lossless coding is tuned for speed unless the smallest file is wanted;
    // either way any reader takes the file.
    bool smallest_file = false;
    // The zlib level of a PNG, 0 to 9; -1: the fastest, or the highest for the smallest file.
    int png_level = -1;
    IccProfile icc_profile; // empty: none written
    InterruptCheck interrupted = nullptr;
};

LoadedImage LoadImageFile(const std::string& path, const LoadOptions& options);

// One page for PNG and JPEG; any number of pages for TIFF. The format comes
// from the extension (.tif, .tiff, .png, .jpg, .jpeg, in any case).
void SaveImageFile(const std::string& path, const std::vector<const BitmapData*>& pages,
                   const SaveOptions& options);

// Whether this build's libtiff writes the compression (Zstandard is optional).
bool CanWriteTiffCompression(TiffCompression compression);

// Refuses (ImageFileError) an extension that names no format this library writes.
FileFormat FormatFromExtension(const std::string& path);
const char* FormatName(FileFormat format);
}

#endif
