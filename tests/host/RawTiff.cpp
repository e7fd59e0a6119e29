/*
 * Turns a RawTiff description into a one-page TIFF file through libtiff. The tags go in first,
 * since libtiff works out scanline, strip and tile sizes from them, and then the samples go out as
 * scanlines or as square tiles. Both branches read the same packed rows from `data` and share one
 * success flag, which the final directory write also feeds.
 */
#include "RawTiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>

namespace hosttest
{
bool WriteRawTiff(const std::string& path, const RawTiff& layout)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff)
        return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, layout.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, layout.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samples_per_pixel);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bits_per_sample);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, layout.separate_planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
    if (!layout.extra_samples.empty())
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(layout.extra_samples.size()),
                     layout.extra_samples.data());
    if (layout.resolution > 0.0f)
    {
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, layout.resolution);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, layout.resolution);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, layout.resolution_unit);
    }
    if (!layout.colour_map.empty())
    {
        const std::size_t count = layout.colour_map.size() / 3;
        std::vector<std::uint16_t> map = layout.colour_map;
        // libtiff takes 2 to the power of BITSPERSAMPLE entries from each of the three pointers,
        // so that tag has to be set before this one. With 8 bits, `colour_map` must hold 768
        // values, 256 a colour.
        TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data() + count, map.data() + 2 * count);
    }
    const unsigned planes = layout.separate_planes ? layout.samples_per_pixel : 1;
    const unsigned samples_in_row = layout.separate_planes ? 1 : layout.samples_per_pixel;
    // Rows are rounded up to whole bytes: 10 one-bit samples take (10 + 7) / 8 = 2 bytes.
    const std::size_t row_bytes = (static_cast<std::size_t>(layout.width) * samples_in_row * layout.bits_per_sample + 7) / 8;
    bool written = true;
    if (layout.tile_size == 0)
    {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, layout.rows_per_strip);
        std::vector<unsigned char> row(row_bytes);
        for (unsigned plane = 0; plane < planes; ++plane)
            for (std::uint32_t y = 0; y < layout.height; ++y)
            {
                // Planes follow one another in `data`, so with a height of 6 the first row of
                // plane 1 is row 6. The row is copied because libtiff takes a non-const buffer.
                std::memcpy(row.data(), layout.data.data() + (plane * layout.height + y) * row_bytes, row_bytes);
                // After a failed write the && skips the later ones, and the file is still closed
                // below.
                written = written && TIFFWriteScanline(tiff, row.data(), y, static_cast<std::uint16_t>(plane)) >= 0;
            }
    }
    else
    {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, layout.tile_size);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, layout.tile_size);
        const std::size_t pixel_bytes = samples_in_row * layout.bits_per_sample / 8;
        // TIFFTileSize depends on the tile tags just set, so it cannot be asked earlier.
        std::vector<unsigned char> tile(static_cast<std::size_t>(TIFFTileSize(tiff)));
        for (unsigned plane = 0; plane < planes; ++plane)
            for (std::uint32_t ty = 0; ty < layout.height; ty += layout.tile_size)
                for (std::uint32_t tx = 0; tx < layout.width; tx += layout.tile_size)
                {
                    // Tiles at the right and bottom edges are filled only in part; clearing keeps
                    // the previous tile's samples out of their padding.
                    std::fill(tile.begin(), tile.end(), 0);
                    for (std::uint32_t y = ty; y < std::min(layout.height, ty + layout.tile_size); ++y)
                        for (std::uint32_t x = tx; x < std::min(layout.width, tx + layout.tile_size); ++x)
                            std::memcpy(&tile[((y - ty) * layout.tile_size + (x - tx)) * pixel_bytes],
                                        &layout.data[(plane * layout.height + y) * row_bytes + x * pixel_bytes],
                                        pixel_bytes);
                    written = written && TIFFWriteTile(tiff, tile.data(), tx, ty, 0,
                                                       static_cast<std::uint16_t>(plane)) >= 0;
                }
    }
    // Written explicitly because TIFFClose returns nothing, so a failure there would go unseen.
    written = written && TIFFWriteDirectory(tiff);
    TIFFClose(tiff);
    return written;
}
}
