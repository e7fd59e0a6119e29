#include "RawTiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>

namespace hosttest
{
bool WriteRawTiff(const std::string& path, const RawTiff& spec)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff)
        return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, spec.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, spec.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, spec.samples_per_pixel);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, spec.bits_per_sample);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, spec.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, spec.separate_planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    if (!spec.extra_samples.empty())
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(spec.extra_samples.size()),
                     spec.extra_samples.data());
    if (spec.resolution > 0.0f)
    {
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, spec.resolution);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, spec.resolution);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, spec.resolution_unit);
    }
    if (!spec.colour_map.empty())
    {
        const std::size_t count = spec.colour_map.size() / 3;
        std::vector<std::uint16_t> map = spec.colour_map;
        TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data() + count, map.data() + 2 * count);
    }
    const unsigned planes = spec.separate_planes ? spec.samples_per_pixel : 1;
    const unsigned samples_in_row = spec.separate_planes ? 1 : spec.samples_per_pixel;
    const std::size_t row_bytes = (static_cast<std::size_t>(spec.width) * samples_in_row * spec.bits_per_sample + 7) / 8;
    bool written = true;
    if (spec.tile_size == 0)
    {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 2u);
        std::vector<unsigned char> row(row_bytes);
        for (unsigned plane = 0; plane < planes; ++plane)
            for (std::uint32_t y = 0; y < spec.height; ++y)
            {
                std::memcpy(row.data(), spec.data.data() + (plane * spec.height + y) * row_bytes, row_bytes);
                written = written && TIFFWriteScanline(tiff, row.data(), y, static_cast<std::uint16_t>(plane)) >= 0;
            }
    }
    else
    {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, spec.tile_size);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, spec.tile_size);
        const std::size_t pixel_bytes = samples_in_row * spec.bits_per_sample / 8;
        std::vector<unsigned char> tile(static_cast<std::size_t>(TIFFTileSize(tiff)));
        for (unsigned plane = 0; plane < planes; ++plane)
            for (std::uint32_t ty = 0; ty < spec.height; ty += spec.tile_size)
                for (std::uint32_t tx = 0; tx < spec.width; tx += spec.tile_size)
                {
                    std::fill(tile.begin(), tile.end(), 0);
                    for (std::uint32_t y = ty; y < std::min(spec.height, ty + spec.tile_size); ++y)
                        for (std::uint32_t x = tx; x < std::min(spec.width, tx + spec.tile_size); ++x)
                            std::memcpy(&tile[((y - ty) * spec.tile_size + (x - tx)) * pixel_bytes],
                                        &spec.data[(plane * spec.height + y) * row_bytes + x * pixel_bytes],
                                        pixel_bytes);
                    written = written && TIFFWriteTile(tiff, tile.data(), tx, ty, 0,
                                                       static_cast<std::uint16_t>(plane)) >= 0;
                }
    }
    written = written && TIFFWriteDirectory(tiff);
    TIFFClose(tiff);
    return written;
}
}
