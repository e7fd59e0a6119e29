// TIFF files of layouts our writer never makes, written with libtiff
// directly: 16-bit, 1-bit, CMYK, palette, alpha, min-is-white, planes, tiles.
#ifndef TESTS_HOST_RAW_TIFF_H
#define TESTS_HOST_RAW_TIFF_H

#include <cstdint>
#include <string>
#include <vector>

namespace hosttest
{
struct RawTiff
{
    std::uint32_t width = 8;
    std::uint32_t height = 6;
    std::uint16_t samples_per_pixel = 1;
    std::uint16_t bits_per_sample = 8;
    std::uint16_t photometric = 1; // min-is-black
    bool separate_planes = false;
    std::uint32_t tile_size = 0; // 0: strips
    std::uint32_t rows_per_strip = 2;
    std::uint16_t compression = 1; // none
    std::vector<std::uint16_t> extra_samples;
    float resolution = 0.0f; // 0: no resolution tags
    std::uint16_t resolution_unit = 2;
    std::vector<std::uint16_t> colour_map; // red, green, blue maps one after the other
    // Samples as stored: rows of packed samples (per plane, planes one after the other).
    std::vector<unsigned char> data;
};

// Writes the file; false when libtiff refused.
bool WriteRawTiff(const std::string& path, const RawTiff& tiff);
}

#endif
