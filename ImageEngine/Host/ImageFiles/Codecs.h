// The per-format readers and writers behind LoadImageFile and SaveImageFile.
// A writer gets the path of the temporary file to fill, the target's name for
// its messages, and pages whose format it has to check itself.
#ifndef HOST_IMAGE_FILES_CODECS_H
#define HOST_IMAGE_FILES_CODECS_H

#include "ImageFile.h"

#include <string>
#include <vector>

namespace imagefiles
{
struct OutputFile
{
    std::string path;   // where the bytes go
    std::string target; // the name the user gave
};

LoadedImage LoadTiff(const std::string& path, const LoadOptions& options);
LoadedImage LoadPng(const std::string& path, const LoadOptions& options);
LoadedImage LoadJpeg(const std::string& path, const LoadOptions& options);

void SaveTiff(const OutputFile& file, const std::vector<const BitmapData*>& pages, const SaveOptions& options);
void SavePng(const OutputFile& file, const BitmapData& page, const SaveOptions& options);
void SaveJpeg(const OutputFile& file, const BitmapData& page, const SaveOptions& options);
// Fast lossless PNG of an 8-bit grey or RGB page with rows, compressed on all cores.
void SavePngInParallel(const OutputFile& file, const BitmapData& page, const SaveOptions& options);

// Throws ImageFileInterrupted when the options' check asks to stop.
template <class Options> void StopIfInterrupted(const Options& options)
{
    if (options.interrupted && options.interrupted())
        throw ImageFileInterrupted();
}

// 16-bit sample to 8 bits, rounded.
inline unsigned char ReduceSample16(unsigned value)
{
    return static_cast<unsigned char>((value * 255u + 32767u) / 65535u);
}
}

#endif
