// TIFF through libtiff: 8 and 16-bit grey and RGB (contiguous or separate
// planes, strips or tiles), palette images of 1 to 8 bits; any number of pages.
#include "BitmapAllocation.h"
#include "Codecs.h"
#include "ImageSizeLimit.h"
#include "Resolution.h"
#include "RowStreams.h"
#include "TiffStripPrefetch.h"
#include "TiffStripTable.h"
#include "TiffSupport.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace imagefiles
{
namespace
{
// How the samples of one page are stored and what they become.
struct TiffLayout
{
    // ReadLayout refuses a zero width or height, so LoadTileBand can divide by the width without a
    // check of its own.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t samples_per_pixel = 1;
    std::uint16_t bits_per_sample = 1;
    bool separate_planes = false;
    bool min_is_white = false;
    bool palette = false;
    unsigned colour_samples = 1; // the samples we read per pixel: 1 or 3
    PixelFormat output = FORMAT_GRAY;
};

// Builds the error but leaves the throw to the caller. The text completes the sentence "it holds
// ...", so it has to bring its own article, as in "a CMYK image".
ImageFileError Unsupported(const std::string& what)
{
    return ImageFileError("it holds " + what +
                          "; only 8 or 16-bit grey or RGB images and palette images can be loaded");
}

// Reads the tags of the handle's current directory, so the wanted page must be selected first.
// Layouts that the row code cannot convert end in an ImageFileError here; losses that are
// acceptable go into the warnings instead.
TiffLayout ReadLayout(TIFF* tiff, std::vector<std::string>& warnings)
{
    TiffLayout layout;
    std::uint16_t photometric = 0;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t sample_format = SAMPLEFORMAT_UINT;
    std::uint16_t compression = COMPRESSION_NONE;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height) || layout.width == 0 || layout.height == 0)
        throw ImageFileError("the image size is missing or zero");
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        throw ImageFileError("the colour interpretation (Photometric tag) is missing");
    // A missing tag takes the default of the TIFF standard: one sample of one bit, contiguous,
    // unsigned, uncompressed. A grey page without BitsPerSample is therefore refused below as a
    // 1-bit image.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samples_per_pixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bits_per_sample);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sample_format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    layout.separate_planes = planar == PLANARCONFIG_SEPARATE;
    const unsigned bits = layout.bits_per_sample;

    switch (photometric)
    {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        if (bits == 1)
            throw Unsupported("a 1-bit black-and-white image");
        // ConvertRow turns such samples round after reducing them to 8 bits: a stored 0 comes out
        // as 255, a stored 200 as 55.
        layout.min_is_white = photometric == PHOTOMETRIC_MINISWHITE;
        layout.colour_samples = 1;
        layout.output = FORMAT_GRAY;
        break;
    case PHOTOMETRIC_RGB:
        layout.colour_samples = 3;
        layout.output = FORMAT_RGB;
        break;
    // The colour mode must be set before TiffRowReader is built: libtiff's row and strip sizes
    // depend on it, and with subsampled chroma they would not be those of plain RGB rows.
    case PHOTOMETRIC_YCBCR:
        if (compression != COMPRESSION_JPEG)
            throw Unsupported("a YCbCr image");
        // The JPEG codec hands out RGB when asked to.
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        layout.colour_samples = 3;
        layout.output = FORMAT_RGB;
        break;
    // Each pixel is one index of at most 8 bits, which ConvertRow looks up in the table of
    // ReadColourMap; the output is therefore RGB although one sample is read.
    case PHOTOMETRIC_PALETTE:
        if (bits > 8)
            throw Unsupported("a " + std::to_string(bits) + "-bit palette image");
        layout.palette = true;
        layout.colour_samples = 1;
        layout.output = FORMAT_RGB;
        break;
    case PHOTOMETRIC_SEPARATED:
        throw Unsupported(layout.samples_per_pixel == 4 ? "a CMYK image" : "a colour-separated (ink) image");
    default:
        throw Unsupported("an image in colour space " + std::to_string(photometric) + " (Photometric tag)");
    }
    // From here on, samples that are not palette indices have 8 or 16 bits, the two sizes that
    // SampleAt tells apart.
    if (!layout.palette && bits != 8 && bits != 16)
        throw Unsupported(std::string("a ") + std::to_string(bits) + "-bit " +
                          (layout.colour_samples == 1 ? "grey" : "RGB") + " image");
    if (sample_format != SAMPLEFORMAT_UINT)
        throw Unsupported("samples that are not unsigned integers");
    // ConvertRow reads samples 0 to colour_samples - 1 of each pixel, or as many planes. With
    // fewer in the file it would reach into the next pixel, or ask for a plane that has no buffer.
    if (layout.samples_per_pixel < layout.colour_samples)
        throw ImageFileError("the file is corrupt: " + std::to_string(layout.samples_per_pixel) +
                             " samples per pixel for a colour image");
    // LoadTileBand places tiles by whole bytes per pixel. At 4 bits, a row of 10 pixels has 5
    // bytes, and 5 / 10 would give 0 bytes per pixel.
    if (TIFFIsTiled(tiff) && bits < 8)
        throw Unsupported("a tiled image of " + std::to_string(bits) + "-bit samples");

    // Surplus samples are allowed, since ConvertRow steps over them. The kind of the first extra
    // sample decides the wording: a missing tag or an unspecified kind is reported as extra
    // channels, not as alpha.
    if (layout.samples_per_pixel > layout.colour_samples)
    {
        std::uint16_t extra_count = 0;
        std::uint16_t* extra_kinds = nullptr;
        const bool alpha = TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra_kinds) &&
                           extra_count > 0 && extra_kinds[0] != EXTRASAMPLE_UNSPECIFIED;
        warnings.push_back(alpha ? "the alpha channel was dropped" : "the extra channels were dropped");
    }
    if (bits == 16)
        warnings.push_back("16-bit samples were reduced to 8 bits");
    return layout;
}

// Raw rows of one page, one band of strips or tiles at a time per plane.
class TiffRowReader
{
public:
    // The layout and the messages are kept by reference and must outlive the reader. With separate
    // planes, the scanline size of libtiff covers one plane, so m_row_bytes is the length of a row
    // within a plane, not of a whole pixel row.
    TiffRowReader(TIFF* tiff, const TiffLayout& layout, const TiffMessages& messages)
        : m_tiff(tiff), m_layout(layout), m_messages(messages), m_tiled(TIFFIsTiled(tiff) != 0),
          m_planes(layout.separate_planes ? layout.samples_per_pixel : 1),
          m_row_bytes(static_cast<std::size_t>(TIFFScanlineSize64(tiff)))
    {
        std::uint32_t band_rows = 0;
        if (m_tiled)
        {
            TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &m_tile_width);
            TIFFGetField(tiff, TIFFTAG_TILELENGTH, &band_rows);
            // The size comes from tags in the file, so it is compared with the limit before memory
            // is claimed for it. The limit also keeps the cast to size_t from cutting it off where
            // that type has 32 bits.
            const std::uint64_t tile_bytes = TIFFTileSize64(tiff);
            if (tile_bytes > MAX_BAND_BYTES)
                throw ImageFileError("the file is corrupt or too large: a strip or tile holds more than 2 GiB");
            m_tile_buffer.resize(static_cast<std::size_t>(tile_bytes));
        }
        else
            TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &band_rows);
        // Zeros must stop here: Row divides by the rows of a band, and the loop in LoadTileBand
        // advances by the tile width, so it would not end with a width of 0.
        if (m_row_bytes == 0 || band_rows == 0 || (m_tiled && (m_tile_width == 0 || m_tile_buffer.empty())))
            throw ImageFileError("the file is corrupt: " + m_messages.Reason("its strip or tile layout is invalid"));
        // A missing RowsPerStrip tag gives libtiff's default of 0xFFFFFFFF, meaning one strip for
        // the whole page. Cut to the height, a page of 1000 rows gets a band of 1000 rows; without
        // the cut the size check below would refuse it.
        m_band_rows = band_rows < layout.height ? band_rows : layout.height;
        // A band is filled before it is read: a few bytes of tags must not
        // claim more memory than a whole image may have.
        if (static_cast<std::uint64_t>(m_band_rows) * m_row_bytes > MAX_BAND_BYTES)
            throw ImageFileError("the file is corrupt or too large: a strip or tile holds more than 2 GiB");
        // One buffer per plane: ConvertRow asks for the same row in one plane after another, and a
        // shared buffer would have to be decoded again at every change of plane.
        m_bands.resize(m_planes);
        m_band_start.assign(m_planes, NO_BAND);
    }

    // Rows per strip or tile, at most the page's height.
    std::uint32_t BandRows() const { return m_band_rows; }
    // The constructor has held this product to MAX_BAND_BYTES, so it does not overflow. The strip
    // prefetch is given the same size for its strips.
    std::size_t BandBytes() const { return static_cast<std::size_t>(m_band_rows) * m_row_bytes; }
    bool Tiled() const { return m_tiled; }
    unsigned Planes() const { return m_planes; }

    // Strips of one plane decoded ahead on other threads, from now on.
    void DecodeAhead(std::unique_ptr<TiffStripPrefetch> prefetch) { m_prefetch = std::move(prefetch); }

    // Finds the band that holds row y and decodes it unless it is the one at hand. With bands of
    // 32 rows, row 70 lies in the band starting at 64, 6 rows into it. Without a prefetch, the
    // pointer holds until another band of that plane is loaded. With one, the plane is ignored, so
    // a prefetch suits pages of a single plane only.
    const unsigned char* Row(std::uint32_t y, unsigned plane)
    {
        const std::uint32_t start = y / m_band_rows * m_band_rows;
        if (m_prefetch)
            return m_prefetch->Strip(y / m_band_rows) + static_cast<std::size_t>(y - start) * m_row_bytes;
        if (m_band_start[plane] != start)
        {
            LoadBand(start, plane);
            m_band_start[plane] = start;
        }
        return m_bands[plane].data() + static_cast<std::size_t>(y - start) * m_row_bytes;
    }

private:
    // Cannot be the start of a real band: y is below the page height, which is itself at most
    // 0xFFFFFFFF.
    static constexpr std::uint32_t NO_BAND = 0xFFFFFFFF;
    static constexpr std::uint64_t MAX_BAND_BYTES = 0x7FFFFFFF;

    // Fills the plane's buffer with the decoded band. It is zeroed first, so that the rows a
    // shorter last strip or tile band leaves unfilled are zero rather than left over from the band
    // before.
    void LoadBand(std::uint32_t start, unsigned plane)
    {
        std::vector<unsigned char>& band = m_bands[plane];
        band.assign(static_cast<std::size_t>(m_band_rows) * m_row_bytes, 0);
        if (m_tiled)
            LoadTileBand(start, plane, band);
        else
        {
            // In a file with separate planes, the strips of a plane follow all those of the plane
            // before. With 100 rows in strips of 32 there are 4 strips per plane, so row 64 of
            // plane 1 is in strip 2 + 4 = 6.
            const std::uint32_t strip = TIFFComputeStrip(m_tiff, start, static_cast<std::uint16_t>(plane));
            if (TIFFReadEncodedStrip(m_tiff, strip, band.data(), static_cast<tmsize_t>(band.size())) < 0)
                throw ImageFileError("the file is truncated or corrupt: " + m_messages.Reason("a strip is unreadable"));
        }
    }

    // Puts a row of tiles side by side into full page rows, so that Row need not know whether the
    // page is tiled.
    void LoadTileBand(std::uint32_t start, unsigned plane, std::vector<unsigned char>& band)
    {
        // Divides evenly because tiles with samples below 8 bits were refused: contiguous 16-bit
        // RGB gives 6 bytes, one of its planes stored separately gives 2.
        const std::size_t pixel_bytes = m_row_bytes / m_layout.width;
        const std::size_t tile_row_bytes = static_cast<std::size_t>(m_tile_width) * pixel_bytes;
        // The last row of tiles can reach below the page. With 1000 rows and tiles of 256, the
        // band at 768 has 232 rows to copy.
        const std::uint32_t rows = m_layout.height - start < m_band_rows ? m_layout.height - start : m_band_rows;
        for (std::uint32_t x = 0; x < m_layout.width; x += m_tile_width)
        {
            const std::uint32_t tile = TIFFComputeTile(m_tiff, x, start, 0, static_cast<std::uint16_t>(plane));
            if (TIFFReadEncodedTile(m_tiff, tile, m_tile_buffer.data(), static_cast<tmsize_t>(m_tile_buffer.size())) < 0)
                throw ImageFileError("the file is truncated or corrupt: " + m_messages.Reason("a tile is unreadable"));
            // Tiles are stored at full size even at the right edge, so the padding is left out
            // here. Copying it would run into the next row of the band.
            const std::uint32_t columns = m_layout.width - x < m_tile_width ? m_layout.width - x : m_tile_width;
            for (std::uint32_t r = 0; r < rows; ++r)
                std::memcpy(band.data() + r * m_row_bytes + x * pixel_bytes, m_tile_buffer.data() + r * tile_row_bytes,
                            columns * pixel_bytes);
        }
    }

    TIFF* m_tiff;
    const TiffLayout& m_layout;
    const TiffMessages& m_messages;
    bool m_tiled;
    unsigned m_planes;
    std::size_t m_row_bytes;
    std::uint32_t m_tile_width = 0;
    std::uint32_t m_band_rows = 0;
    std::vector<unsigned char> m_tile_buffer;
    std::vector<std::vector<unsigned char>> m_bands;
    std::vector<std::uint32_t> m_band_start;
    // Once set, Row takes its strips from here and leaves m_bands alone.
    std::unique_ptr<TiffStripPrefetch> m_prefetch;
};

// The index counts samples, not bytes, and bits must be 8 or 16. A 16-bit sample is copied out
// because the byte pointer need not be aligned for it; libtiff has already put it in the machine's
// byte order.
unsigned SampleAt(const unsigned char* row, std::size_t index, unsigned bits)
{
    if (bits == 8)
        return row[index];
    std::uint16_t value;
    std::memcpy(&value, row + 2 * index, sizeof value);
    return ReduceSample16(value);
}

// Indices are packed from the high bits of a byte down. For x = 5 at 2 bits, the index starts at
// bit 10: byte 1, shifted right by 8 - 2 - 2 = 4 and masked with 3.
unsigned PaletteIndexAt(const unsigned char* row, std::uint32_t x, unsigned bits)
{
    const std::size_t bit = static_cast<std::size_t>(x) * bits;
    const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
    return (row[bit / 8] >> shift) & ((1u << bits) - 1);
}

// The colour map as 8-bit RGB. Some writers store 8-bit values in the 16-bit
// map; a map with no entry above 255 is taken as one of those.
std::vector<PaletteEntry> ReadColourMap(TIFF* tiff, unsigned bits)
{
    // The three arrays belong to libtiff and must not be freed; their values are copied into the
    // result.
    std::uint16_t* red = nullptr;
    std::uint16_t* green = nullptr;
    std::uint16_t* blue = nullptr;
    if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue))
        throw ImageFileError("the file is corrupt: a palette image without a colour map");
    // PaletteIndexAt masks its result to the same number of bits, so an index cannot lie beyond
    // this table.
    const std::size_t count = std::size_t{1} << bits;
    // A single entry of 256 or more, in any of the three arrays, makes the whole map count as
    // 16-bit.
    bool eight_bit = true;
    for (std::size_t i = 0; i < count; ++i)
        eight_bit = eight_bit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
    std::vector<PaletteEntry> colours(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        colours[i].red = static_cast<unsigned char>(eight_bit ? red[i] : ReduceSample16(red[i]));
        colours[i].green = static_cast<unsigned char>(eight_bit ? green[i] : ReduceSample16(green[i]));
        colours[i].blue = static_cast<unsigned char>(eight_bit ? blue[i] : ReduceSample16(blue[i]));
    }
    return colours;
}

// Only the horizontal resolution is looked at. The result is 0 when the tag is missing or the unit
// is neither inch nor centimetre; a missing unit counts as inch.
std::uint32_t ReadResolution(TIFF* tiff)
{
    float x_resolution = 0.0f;
    std::uint16_t unit = RESUNIT_INCH;
    if (!TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x_resolution))
        return 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (unit == RESUNIT_INCH)
        return DpiFromPerInch(x_resolution);
    if (unit == RESUNIT_CENTIMETER)
        return DpiFromPerCentimetre(x_resolution);
    return 0;
}

TiffCompression KeptCompression(TIFF* tiff)
{
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    switch (compression)
    {
    case COMPRESSION_NONE:
        return TiffCompression::None;
    case COMPRESSION_LZW:
        return TiffCompression::Lzw;
    case COMPRESSION_ZSTD:
        return TiffCompression::Zstd;
    case COMPRESSION_PACKBITS:
        return TiffCompression::PackBits;
    // Other codecs, JPEG among them, are mapped to Deflate. None thus stands for pages that really
    // are uncompressed, which StartDecodingAhead relies on.
    default:
        return TiffCompression::Deflate;
    }
}

// One page's rows converted to 8-bit grey or RGB, any row on demand, through
// a libtiff handle of its own on the file.
class TiffPageRows
{
public:
    TiffPageRows(const std::string& path, const LoadOptions& options, std::vector<std::string>& warnings)
        // Read, not mapped: a mapped file counts in full towards the memory in use.
        : m_tiff(OpenTiff(path, "rm", m_messages))
    {
        if (!m_tiff)
            throw ImageFileError("the TIFF file is truncated or corrupt: " + m_messages.Reason("it cannot be opened"));
        TIFF* tiff = m_tiff.get();
        m_page_count = TIFFNumberOfDirectories(tiff);
        // Pages count from 0 in the options and from 1 in the message: asking for page 3 of a file
        // with 3 pages reports that there is no page 4.
        if (options.page >= m_page_count)
            throw ImageFileError("the file has " + std::to_string(m_page_count) + " page(s); there is no page " +
                                 std::to_string(options.page + 1));
        if (!TIFFSetDirectory(tiff, static_cast<tdir_t>(options.page)))
            throw ImageFileError("the file is corrupt: " + m_messages.Reason("its page cannot be read"));
        m_layout = ReadLayout(tiff, warnings);
        // The row reader sizes its strip buffers from these tags.
        CheckImageSize(m_layout.width, m_layout.height, options);
        CheckStripTableWithinFile(tiff, path);
        m_rows.reset(new TiffRowReader(tiff, m_layout, m_messages));
        if (m_layout.palette)
            m_colours = ReadColourMap(tiff, m_layout.bits_per_sample);
    }

    // The handle stays owned here. Callers may read tags from it, but must not move it to another
    // directory, since m_rows goes on reading strips from the current one.
    TIFF* Handle() const { return m_tiff.get(); }
    const TiffLayout& Layout() const { return m_layout; }
    unsigned PageCount() const { return m_page_count; }
    TiffRowReader& Bands() { return *m_rows; }

    // Writes one row to out, which needs room for 3 bytes per pixel for RGB and palette pages and
    // 1 for grey. Rows may be asked for in any order, but going back to an earlier band decodes it
    // again.
    void ConvertRow(std::uint32_t y, unsigned char* out)
    {
        const unsigned bits = m_layout.bits_per_sample;
        if (m_layout.palette)
        {
            const unsigned char* row = m_rows->Row(y, 0);
            for (std::uint32_t x = 0; x < m_layout.width; ++x, out += 3)
            {
                const PaletteEntry& colour = m_colours[PaletteIndexAt(row, x, bits)];
                out[0] = colour.red;
                out[1] = colour.green;
                out[2] = colour.blue;
            }
            return;
        }
        const unsigned samples = m_layout.samples_per_pixel;
        // Rows stored as they are wanted, the common case, are copied whole.
        if (bits == 8 && !m_layout.min_is_white && samples == m_layout.colour_samples &&
            (!m_layout.separate_planes || samples == 1))
        {
            std::memcpy(out, m_rows->Row(y, 0), static_cast<std::size_t>(m_layout.width) * samples);
            return;
        }
        // One pass per colour. Separate planes supply a row for each colour; contiguous rows are
        // read with a step of all their samples. In an RGBA row, blue (c = 2) of pixel 10 is
        // sample 10 * 4 + 2 = 42 and goes to output byte 10 * 3 + 2 = 32.
        for (unsigned c = 0; c < m_layout.colour_samples; ++c)
        {
            const unsigned char* row = m_rows->Row(y, m_layout.separate_planes ? c : 0);
            for (std::uint32_t x = 0; x < m_layout.width; ++x)
            {
                const std::size_t index = m_layout.separate_planes ? x : static_cast<std::size_t>(x) * samples + c;
                const unsigned value = SampleAt(row, index, bits);
                out[static_cast<std::size_t>(x) * m_layout.colour_samples + c] =
                    static_cast<unsigned char>(m_layout.min_is_white ? 255 - value : value);
            }
        }
    }

private:
    // The order of these members matters: the messages must exist before the handle is opened with
    // them and must outlive it, and m_rows holds references to both the messages and the layout.
    TiffMessages m_messages;
    TiffPtr m_tiff;
    unsigned m_page_count = 0;
    TiffLayout m_layout;
    std::unique_ptr<TiffRowReader> m_rows;
    std::vector<PaletteEntry> m_colours;
};

// Rows of the page for one more thread, on a handle of its own.
class TiffRowSource : public PageRowSource
{
public:
    // Opens the file again, because a libtiff handle carries its current directory and decoding
    // state and cannot serve two threads at once.
    TiffRowSource(const std::string& path, const LoadOptions& options)
        : m_options(options), m_rows(path, options, m_warnings)
    {
    }

protected:
    void ReadAt(std::uint32_t first, std::uint32_t count, unsigned char* rows, std::size_t stride) override
    {
        for (std::uint32_t i = 0; i < count; ++i)
        {
            StopIfInterrupted(m_options);
            m_rows.ConvertRow(first + i, rows + i * stride);
        }
    }

private:
    LoadOptions m_options;
    std::vector<std::string> m_warnings; // the page reader has told them
    // Must stay below m_warnings, which its constructor fills.
    TiffPageRows m_rows;
};

// One page's rows from the top; compressed strips may be decoded ahead on
// other threads.
class TiffPageReader : public PageReader
{
public:
    // Everything but the pixels is read here, so an unusable page fails on construction, before a
    // row is asked for.
    TiffPageReader(const std::string& path, const LoadOptions& options)
        : m_file(path), m_options(options), m_rows(path, options, m_warnings)
    {
        TIFF* tiff = m_rows.Handle();
        const TiffLayout& layout = m_rows.Layout();
        m_format = FileFormat::Tiff;
        m_page_count = m_rows.PageCount();
        m_header.width = layout.width;
        m_header.height = layout.height;
        m_header.format = layout.output;
        m_header.resolution = ReadResolution(tiff);
        m_compression = KeptCompression(tiff);
        // The profile's memory belongs to libtiff, so the bytes are copied to outlast the handle.
        std::uint32_t profile_size = 0;
        void* profile = nullptr;
        if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profile_size, &profile) && profile && profile_size > 0)
        {
            const auto* bytes = static_cast<const unsigned char*>(profile);
            m_profile.assign(bytes, bytes + profile_size);
        }
        // When one band spans the page, reaching any row means decoding all of it, so the reason
        // is noted instead of a step for random access. Bands of 64 rows on a page of 1000 give a
        // step of 64. A page of a single row takes the second branch.
        if (m_rows.Bands().BandRows() >= layout.height && layout.height > 1)
            m_whole_page_reason = "the TIFF page is stored in a single strip";
        else
            m_random_access_rows = m_rows.Bands().BandRows();
    }

protected:
    // Continues at m_rows_read, which is not advanced here. While it is still 0, no row has been
    // read, and that is the moment to set up decoding ahead.
    void ReadMoreRows(unsigned char* rows, std::size_t stride, std::uint32_t count) override
    {
        if (m_rows_read == 0)
            StartDecodingAhead();
        for (std::uint32_t i = 0; i < count; ++i)
        {
            StopIfInterrupted(m_options);
            m_rows.ConvertRow(m_rows_read + i, rows + i * stride);
        }
    }

    std::unique_ptr<PageRowSource> OpenSource() const override
    {
        return std::unique_ptr<PageRowSource>(new TiffRowSource(m_file, m_options));
    }

private:
    // Only once the rows are read in order: a reader whose rows are read
    // from sources needs no threads of its own.
    void StartDecodingAhead()
    {
        // Decoding ahead is limited to strips in a single plane, because Row asks the prefetch by
        // strip number alone. A thread count of 0 leaves the decoding to the calling thread.
        TiffRowReader& bands = m_rows.Bands();
        const std::uint32_t strips = TIFFNumberOfStrips(m_rows.Handle());
        const unsigned threads = TiffStripPrefetch::Threads(bands.BandBytes(), strips, m_options.decode_threads);
        // Uncompressed strips are read faster than they could be handed over.
        if (!bands.Tiled() && bands.Planes() == 1 && threads > 0 && m_compression != TiffCompression::None)
            bands.DecodeAhead(std::unique_ptr<TiffStripPrefetch>(
                new TiffStripPrefetch(m_file, m_options.page, strips, bands.BandBytes(), threads)));
    }

    std::string m_file;
    LoadOptions m_options;
    TiffPageRows m_rows;
};

// Gives samples per pixel, bits per sample and photometric kind. The index serves the error
// message alone, where pages count from 1.
TiffPageFormat PageFormatOf(const BitmapData& page, std::size_t index)
{
    switch (page.pixel_format)
    {
    case FORMAT_RGB:
        return {3, 8, PHOTOMETRIC_RGB};
    case FORMAT_GRAY:
        return {1, 8, PHOTOMETRIC_MINISBLACK};
    case FORMAT_BW:
        // A set bit is white, as in a min-is-black bilevel TIFF.
        return {1, 1, PHOTOMETRIC_MINISBLACK};
    case FORMAT_INDEXED:
        return {1, 8, PHOTOMETRIC_PALETTE};
    }
    // Reached when pixel_format holds a value other than the four above.
    throw ImageFileError("page " + std::to_string(index + 1) + " has pixel format " +
                         std::to_string(page.pixel_format) + ", which a TIFF file cannot hold here");
}

// Multiplying by 257 stretches 0..255 over the full 16 bits: 255 becomes 65535 and 128 becomes
// 32896. Even an entry of 1 becomes 257, so ReadColourMap does not mistake a map written here for
// one of 8-bit values. libtiff copies the arrays, so they may be local.
void WriteColourMap(TIFF* tiff, const BitmapData& page)
{
    std::vector<std::uint16_t> red(256), green(256), blue(256);
    for (std::size_t i = 0; i < 256; ++i)
    {
        red[i] = static_cast<std::uint16_t>(page.palette.entries[i].red * 257);
        green[i] = static_cast<std::uint16_t>(page.palette.entries[i].green * 257);
        blue[i] = static_cast<std::uint16_t>(page.palette.entries[i].blue * 257);
    }
    TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
}

// The tags have to be set before the first scanline, as libtiff lays out the strips by them. Rows
// go in from the top, since compressed strips cannot be written out of order.
void WritePage(TIFF* tiff, const TiffMessages& messages, const BitmapData& page, std::size_t index,
               std::size_t page_count, const SaveOptions& options)
{
    const TiffPageFormat format = PageFormatOf(page, index);
    SetPageTags(tiff, {page.width, page.height, page.resolution, format, 0}, options, index, page_count);
    if (format.photometric == PHOTOMETRIC_PALETTE)
        WriteColourMap(tiff, page);
    // libtiff may encode in place, and the page is the caller's.
    const std::size_t row_bytes = static_cast<std::size_t>(RowBytes(page.width, static_cast<PixelFormat>(page.pixel_format)));
    std::vector<unsigned char> row(row_bytes);
    for (std::uint32_t y = 0; y < page.height; ++y)
    {
        StopIfInterrupted(options);
        // The stride may be larger than the row, so only the bytes of the pixels are copied.
        std::memcpy(row.data(), page.pixels + static_cast<std::size_t>(y) * page.stride, row_bytes);
        if (TIFFWriteScanline(tiff, row.data(), y, 0) < 0)
            throw ImageFileError(messages.Reason("writing failed"));
    }
    // Finishes this page's data and tags and leaves the handle ready for the next page.
    if (!TIFFWriteDirectory(tiff))
        throw ImageFileError(messages.Reason("writing failed"));
}
}

std::unique_ptr<PageReader> OpenTiffReader(const std::string& path, const LoadOptions& options)
{
    return std::unique_ptr<PageReader>(new TiffPageReader(path, options));
}

void SaveTiff(const OutputFile& file, const std::vector<const BitmapData*>& pages, const SaveOptions& options)
{
    // Declared before the handle so that it is still there while the handle closes.
    TiffMessages messages;
    TiffPtr tiff = OpenTiff(file.path, "w", messages);
    if (!tiff)
        throw ImageFileError(messages.Reason("the file cannot be created"));
    for (std::size_t i = 0; i < pages.size(); ++i)
        WritePage(tiff.get(), messages, *pages[i], i, pages.size(), options);
    // Closing a libtiff handle returns no result, so the last writes are forced out here, where a
    // failure can still be reported.
    if (!TIFFFlush(tiff.get()))
        throw ImageFileError(messages.Reason("writing failed"));
}
}
