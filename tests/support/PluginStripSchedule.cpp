/*
 * Drives the engine's Apply over an image in equal strips, then the remainder, then a closing call
 * without source. The source moves by whole strips, the destination only by what Apply returns, so
 * the two need not keep in step. The first failed call ends the run.
 */
#include "PluginStripSchedule.h"

#include <cmath>

bool DescreenInStrips(CImageDescreen& engine, unsigned int width, unsigned int height, unsigned int bpp,
                      std::size_t stride, const unsigned char* source, unsigned char* destination)
{
    const unsigned long failed = 0xFFFFFFFFul;
    int stripHeight = static_cast<int>(std::floor(height / 50.0));
    if (stripHeight < 8)
        stripHeight = static_cast<int>(height);
    const unsigned int step = static_cast<unsigned int>(stripHeight);
    unsigned int row = 0;
    FilterStage stage = FIRST_STRIP;
    while (row < height)
    {
        unsigned long advanced = engine.Apply(width, step, bpp, source, stage, destination);
        if (advanced == failed)
            return false;
        row += step;
        source += stride * step;
        destination += advanced;
        // The remainder can be a full strip: 1000 rows give a step of 20, and at row 980 the last
        // 20 go through here.
        if (row + step >= height)
        {
            const unsigned int rest = height - row;
            if (rest > 0)
            {
                advanced = engine.Apply(width, rest, bpp, source, MIDDLE_STRIP, destination);
                if (advanced == failed)
                    return false;
                destination += advanced;
            }
            return engine.Apply(width, rest, bpp, nullptr, LAST_STRIP, destination) != failed;
        }
        stage = MIDDLE_STRIP;
    }
    return true;
}
