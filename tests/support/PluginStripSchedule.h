// Feeds a whole image through an engine the way the Descreen command does.
#ifndef TESTS_SUPPORT_PLUGIN_STRIP_SCHEDULE_H
#define TESTS_SUPPORT_PLUGIN_STRIP_SCHEDULE_H

#include "ImageDescreen.h"

#include <cstddef>

// Strips of ⌊height ÷ 50⌋ rows (the whole image when that is below 8), the
// remainder as one more MIDDLE_STRIP, then the flush without source.
// Destination rows continue where each result left them; returns false when
// an Apply call fails.
bool DescreenInStrips(CImageDescreen& engine, unsigned int width, unsigned int height, unsigned int bpp,
                      std::size_t stride, const unsigned char* source, unsigned char* destination);

#endif
