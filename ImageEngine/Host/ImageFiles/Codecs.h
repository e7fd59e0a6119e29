// The per-format readers and writers behind LoadImageFile and SaveImageFile.
// A writer gets the path of the temporary file to fill, the target's name for
// its messages, and pages whose format it has to check itself.
#ifndef HOST_IMAGE_FILES_CODECS_H
#define HOST_IMAGE_FILES_CODECS_H

#include "ImageFile.h"
#include "RowStreams.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace imagefiles
{
struct OutputFile
{
    std::string path;   // where the bytes go
    std::string target; // the name the user gave
};

std::unique_ptr<PageReader> OpenTiffReader(const std::string& path, const LoadOptions& options);
std::unique_ptr<PageReader> OpenPngReader(const std::string& path, const LoadOptions& options);
// An 8-bit grey or RGB PNG without transparency or interlacing through
// libspng; null for any other file.
std::unique_ptr<PageReader> OpenPlainPngReader(const std::string& path, const LoadOptions& options);
std::unique_ptr<PageReader> OpenJpegReader(const std::string& path, const LoadOptions& options);

std::unique_ptr<PageEncoder> CreateTiffEncoder(const OutputFile& file, const SaveOptions& options,
                                               unsigned page_count);
// The fast parallel encoder, or libpng's for the smallest file.
std::unique_ptr<PageEncoder> CreatePngEncoder(const OutputFile& file, const SaveOptions& options);
std::unique_ptr<PageEncoder> CreatePngPieceEncoder(const OutputFile& file, const SaveOptions& options);
std::unique_ptr<PageEncoder> CreateJpegEncoder(const OutputFile& file, const SaveOptions& options);

void SaveTiff(const OutputFile& file, const std::vector<const BitmapData*>& pages, const SaveOptions& options);
void SavePng(const OutputFile& file, const BitmapData& page, const SaveOptions& options);
void SaveJpeg(const OutputFile& file, const BitmapData& page, const SaveOptions& options);
// Fast lossless PNG of an 8-bit grey or RGB page with rows, compressed on all cores.
void SavePngInParallel(const OutputFile& file, const BitmapData& page, const SaveOptions& options);
// Refuses (ImageFileError) a colour profile libpng would not write.
void CheckProfileForPng(std::uint32_t width, std::uint32_t height, PixelFormat format, const SaveOptions& options);

// Refuses (ImageFileError) no pages, or several for a one-page format.
void CheckPageCount(FileFormat format, std::size_t page_count);

// One 8-bit grey or RGB page through the encoder: its pieces encoded on all
// cores, then written in order; the encoder is closed after.
void WritePageInParallel(PageEncoder& encoder, const BitmapData& page, const SaveOptions& options);

// Throws ImageFileInterrupted when the options' check asks to stop.
template <class Options> void StopIfInterrupted(const Options& options)
{
    if (options.interrupted && options.interrupted())
        throw ImageFileInterrupted();
}

// Runs the step with "cannot VERB 'PATH': " put before its errors.
template <class Step> auto WithFileName(const std::string& verb, const std::string& path, Step&& step)
    -> decltype(step())
{
    try
    {
        return step();
    }
    catch (const ImageFileInterrupted&)
    {
        throw;
    }
    catch (const ImageFileError& error)
    {
        throw ImageFileError("cannot " + verb + " '" + path + "': " + error.what(), path);
    }
}

// The text with the system's reason added when the error is one a codec's
// own text may not name: a full disk, a file-size limit, a failing device.
std::string WithWriteFailure(const std::string& text, int error);

// Runs a step that writes the file at path, with "cannot save 'PATH': "
// before its errors and the system's reason after them where it matters.
template <class Step> void WithWriteFailureNamed(const std::string& path, Step&& step)
{
    WithFileName("save", path, [&] {
        errno = 0;
        try
        {
            step();
        }
        catch (const ImageFileInterrupted&)
        {
            throw;
        }
        catch (const ImageFileError& error)
        {
            throw ImageFileError(WithWriteFailure(error.what(), errno));
        }
    });
}

// The rows of a piece of at most piece_bytes (one row at least), a power of
// two: pieces then meet any grid of a power of two rows, such as a filter's
// band grid, on the grid's lines.
inline std::uint32_t PowerOfTwoRows(std::size_t piece_bytes, std::size_t row_bytes)
{
    std::uint32_t rows = 1;
    while (static_cast<std::size_t>(rows) * 2 * row_bytes <= piece_bytes)
        rows *= 2;
    return rows;
}

// 16-bit sample to 8 bits, rounded.
inline unsigned char ReduceSample16(unsigned value)
{
    return static_cast<unsigned char>((value * 255u + 32767u) / 65535u);
}
}

#endif
