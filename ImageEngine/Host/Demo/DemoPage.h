// The demo's test page: a small card printed with a 150 lpi clustered-dot
// screen and scanned at 600 dpi. It holds a photo-like gradient picture,
// flat tints and a tone ramp (all screened), and solid text, fine rules and
// shapes (not screened, as on a press). The colour page is separated into
// CMYK and screened at C 15, M 75, Y 0 and K 45 degrees; the grey page uses
// one black screen at 45 degrees.
#ifndef HOST_DEMO_DEMO_PAGE_H
#define HOST_DEMO_DEMO_PAGE_H

#include "ImageFile.h"

#include <cstdint>
#include <vector>

namespace demo
{
const std::uint32_t DEMO_RESOLUTION = 600;
const double DEMO_SCREEN_RULING = 150.0;

enum class PageColour
{
    Colour,
    Grey
};

// A part of the page worth a closer look, in page pixels.
struct Region
{
    std::uint32_t x, y, width, height;
};

struct DemoPage
{
    imagefiles::BitmapPtr bitmap; // RGB or grey, 600 dpi
    std::vector<Region> details;  // the photo, the text and the fine rules
};

DemoPage DrawDemoPage(PageColour colour);
}

#endif
