// LoadImageFile on mutated TIFF, PNG and JPEG files. A refusal is an
// ImageFileError; anything else that leaves, a sanitizer report, a leak, or a
// loaded image whose record does not describe its own buffer is a finding.
#include "ImageFile.h"

#include <tiffio.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
void Require(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "broken invariant: %s\n", what);
        std::abort();
    }
}

// The file lives in memory; the loaders open it by name like any other.
const std::string& InputPath()
{
    static const int descriptor = memfd_create("load-bitmap-input", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
    return path;
}

bool WriteInput(const std::uint8_t* data, std::size_t size)
{
    const int descriptor = std::stoi(InputPath().substr(sizeof "/proc/self/fd/" - 1));
    if (ftruncate(descriptor, 0) != 0)
        return false;
    std::size_t written = 0;
    while (written < size)
    {
        const ssize_t n = pwrite(descriptor, data + written, size - written, static_cast<off_t>(written));
        if (n <= 0)
            return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Stops a load after a number of polls that the input chooses, so that the
// loaders' interrupted paths run too.
int g_polls_left = 0;

bool InterruptAfterSomePolls()
{
    return g_polls_left > 0 && --g_polls_left == 0;
}

void CheckLoaded(const imagefiles::LoadedImage& image)
{
    const BitmapData& bitmap = *image.bitmap;
    Require(bitmap.pixel_format == FORMAT_GRAY || bitmap.pixel_format == FORMAT_RGB,
            "a loaded image is grey or RGB");
    const std::uint64_t row_bytes = static_cast<std::uint64_t>(bitmap.width) * bitmap.BitsPerPixel() / 8;
    Require(bitmap.stride >= row_bytes && bitmap.stride % 4 == 0, "rows are padded to 4 bytes");
    Require(bitmap.pixels != nullptr, "a loaded image has pixels");
    Require(bitmap.resolution != 0, "a loaded image has a resolution");
    // The copy that Descreen makes reads every byte of the buffer.
    const BitmapData copy(bitmap);
    Require(copy.height == bitmap.height && copy.stride == bitmap.stride, "the copy keeps the geometry");
}

int Silent(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// A TIFF whose strips or tiles claim more than this is a valid request for
// much memory, which the loader grants up to 2 GiB; filling it teaches the
// fuzzer nothing and would exhaust the machine, so such inputs are left out.
const std::uint64_t LARGEST_BAND_TRIED = 64u << 20;

bool ClaimsHugeTiffBands()
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, Silent, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Silent, nullptr);
    TIFF* tiff = TIFFOpenExt(InputPath().c_str(), "r", options);
    TIFFOpenOptionsFree(options);
    if (tiff == nullptr)
        return false;
    bool huge = false;
    do
    {
        std::uint32_t height = 0;
        std::uint32_t band_rows = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        if (TIFFIsTiled(tiff))
        {
            TIFFGetField(tiff, TIFFTAG_TILELENGTH, &band_rows);
            huge = huge || TIFFTileSize64(tiff) > LARGEST_BAND_TRIED;
        }
        else
            TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &band_rows);
        const std::uint64_t rows = band_rows < height ? band_rows : height;
        huge = huge || rows * TIFFScanlineSize64(tiff) > LARGEST_BAND_TRIED;
    } while (!huge && TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    return huge;
}

// The load as it ends: a checked image, or false for a refusal.
bool LoadsAndChecks(const imagefiles::LoadOptions& options, unsigned* page_count)
{
    try
    {
        const imagefiles::LoadedImage image = imagefiles::LoadImageFile(InputPath(), options);
        CheckLoaded(image);
        *page_count = image.page_count;
        return true;
    }
    catch (const imagefiles::ImageFileError&)
    {
        return false;
    }

}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!WriteInput(data, size) || (size >= 2 && (data[0] == 'I' || data[0] == 'M') && ClaimsHugeTiffBands()))
        return 0;
    imagefiles::LoadOptions options;
    // Headers may claim any size; the loaders' own limit keeps a claimed
    // image within the fuzzer's memory budget and is tried on every input.
    options.max_megapixels = 100;
    unsigned page_count = 0;
    if (!LoadsAndChecks(options, &page_count))
        return 0;
    if (page_count > 1)
    {
        options.page = 1;
        LoadsAndChecks(options, &page_count);
        options.page = 0;
    }
    // Once more, stopped after a few polls: the half-loaded image must go.
    options.interrupted = InterruptAfterSomePolls;
    g_polls_left = 1 + static_cast<int>(size % 4);
    LoadsAndChecks(options, &page_count);
    return 0;
}
