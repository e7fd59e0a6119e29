/*
 * Feeds a bitmap through CImageDescreen strip by strip and collects the rows in a buffer of the
 * source's size.
 */
#include "DirectDescreen.h"

#include "ImageDescreen.h"

#include <cmath>

namespace hosttest
{
std::vector<unsigned char> DescreenDirectly(const BitmapData& source)
{
    const unsigned long width = source.width;
    const unsigned long height = source.height;
    const unsigned bpp = source.BitsPerPixel();
    std::vector<unsigned char> output(source.pixels, source.pixels + height * source.stride);
    CImageDescreen engine;
    engine.Create(source.resolution, source.Padding());

    // Strips of floor(height / 50) rows, the whole image when that is below 8,
    // the remainder, then the flush without a source.
    long strip = static_cast<long>(std::floor(height / 50.0));
    if (strip < 8)
        strip = static_cast<long>(height);
    const unsigned char* in = source.pixels;
    unsigned char* out = output.data();
    FilterStage stage = FIRST_STRIP;
    for (unsigned long row = 0; row < height;)
    {
        // The output moves on by what Apply returns, not by the strip's size, so the two pointers
        // advance independently.
        out += engine.Apply(width, strip, bpp, in, stage, out);
        row += strip;
        in += source.stride * strip;
        // With 430 rows the strips have 8; at row 424 the last 6 go in, followed by the flush. A
        // strip of the whole image leaves no rest, so only the flush follows.
        if (row + strip >= height)
        {
            const unsigned long rest = height - row;
            if (rest > 0)
                out += engine.Apply(width, rest, bpp, in, MIDDLE_STRIP, out);
            engine.Apply(width, rest, bpp, nullptr, LAST_STRIP, out);
            break;
        }
        stage = MIDDLE_STRIP;
    }
    return output;
}
}
