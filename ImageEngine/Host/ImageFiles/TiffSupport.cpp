/*
 * Opens libtiff handles that report into a TiffMessages, and sets the tags of a page about to be
 * written. OpenTiff attaches the handlers to the one handle, so handles on different threads keep
 * their errors apart. SetPageTags turns the save options into libtiff fields in an order that
 * matters, because some fields depend on others set before them.
 */
#include "TiffSupport.h"

#include <cstdarg>
#include <cstdio>

namespace imagefiles
{
namespace
{
const int FASTEST_DEFLATE_LEVEL = 1;
const int SMALLEST_DEFLATE_LEVEL = 9;

// Returning 1 tells libtiff that the message is dealt with, so its global handler does not print
// it as well. Text beyond 511 characters is cut off.
int KeepFirstError(TIFF*, void* user_data, const char*, const char* format, va_list arguments)
{
    auto* messages = static_cast<TiffMessages*>(user_data);
    if (messages->first_error.empty())
    {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        messages->first_error = text;
    }
    return 1;
}

// Unknown private tags and the like are no concern of ours.
int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

std::uint16_t CompressionTag(TiffCompression compression)
{
    switch (compression)
    {
    case TiffCompression::None:
        return COMPRESSION_NONE;
    case TiffCompression::Lzw:
        return COMPRESSION_LZW;
    case TiffCompression::Zstd:
        return COMPRESSION_ZSTD;
    case TiffCompression::PackBits:
        return COMPRESSION_PACKBITS;
    // Deflate leaves the switch for the return at the end, which also gives a result for a value
    // outside the enumeration.
    case TiffCompression::Deflate:
        break;
    }
    return COMPRESSION_ADOBE_DEFLATE;
}
}

bool CanWriteTiffCompression(TiffCompression compression)
{
    return TIFFIsCODECConfigured(CompressionTag(compression)) != 0;
}

// The handle keeps the address of messages, which must therefore outlive it. A failed open gives a
// null pointer, with libtiff's reason, if it reported one, in messages.
TiffPtr OpenTiff(const std::string& path, const char* mode, TiffMessages& messages)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, KeepFirstError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreWarning, nullptr);
    TiffPtr tiff(TIFFOpenExt(path.c_str(), mode, options));
    // libtiff has copied what it needs from the options by now, whether or not the open succeeded.
    TIFFOpenOptionsFree(options);
    return tiff;
}

int DeflateLevel(const SaveOptions& options)
{
    return options.smallest_file ? SMALLEST_DEFLATE_LEVEL : FASTEST_DEFLATE_LEVEL;
}

void SetPageTags(TIFF* tiff, const TiffPageTags& tags, const SaveOptions& options, std::size_t index,
                 std::size_t page_count)
{
    const std::uint16_t compression = CompressionTag(options.tiff_compression);
    // Checked before the first tag is set, so a refused compression leaves the page untouched.
    if (!CanWriteTiffCompression(options.tiff_compression))
        throw ImageFileError("this build of libtiff cannot write that compression");
    const TiffPageFormat& format = tags.format;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, tags.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, tags.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, format.samples_per_pixel);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, format.bits_per_sample);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, format.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // The compression comes before the Deflate level and the predictor: those tags belong to the
    // codec, and libtiff knows them only once the codec is chosen.
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    if (compression == COMPRESSION_ADOBE_DEFLATE)
        TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, DeflateLevel(options));
    // Differencing pays for continuous-tone samples only, and PackBits has none.
    if (compression != COMPRESSION_NONE && compression != COMPRESSION_PACKBITS && format.bits_per_sample == 8 &&
        format.photometric != PHOTOMETRIC_PALETTE)
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(tags.resolution));
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(tags.resolution));
    // libtiff works its default out from the size of a row, so the width, samples and bits must
    // already be set.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, tags.rows_per_strip ? tags.rows_per_strip : TIFFDefaultStripSize(tiff, 0));
    if (!options.icc_profile.empty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(options.icc_profile.size()),
                     options.icc_profile.data());
    if (page_count > 1)
    {
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        // Both values are passed as 16-bit numbers, the width the tag has. A single-page file gets
        // neither this tag nor the subfile type.
        TIFFSetField(tiff, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(index), static_cast<std::uint16_t>(page_count));
    }
}
}
