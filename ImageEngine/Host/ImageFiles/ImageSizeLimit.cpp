/*
 * Turns a width and height into megapixels and throws, with the size and the limit in the text,
 * when they are above the options' limit.
 */
#include "ImageSizeLimit.h"

#include <cstdio>
#include <string>

namespace imagefiles
{
namespace
{
const double PIXELS_PER_MEGAPIXEL = 1e6;
}

void CheckImageSize(std::uint64_t width, std::uint64_t height, const LoadOptions& options)
{
    // Both factors fit 32 bits in every format read here; the product fits 64.
    const double megapixels = static_cast<double>(width) * static_cast<double>(height) / PIXELS_PER_MEGAPIXEL;
    // The limit itself passes: with 2000, an image of 50000 x 40000 is accepted and one more row
    // is refused.
    if (megapixels <= options.max_megapixels)
        return;
    char size[64];
    std::snprintf(size, sizeof size, "%.1f", megapixels);
    throw ImageFileError("the image is " + std::to_string(width) + " x " + std::to_string(height) + " pixels (" +
                         size + " megapixels), more than the limit of " + std::to_string(options.max_megapixels) +
                         " megapixels");
}
}
