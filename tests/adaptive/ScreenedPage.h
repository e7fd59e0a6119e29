// Test pages of a known screen: a smooth picture printed through clustered
// dots (one black screen, or CMYK screens at C 15, M 75, Y 0, K 45 degrees)
// at a device resolution four times the scan's, then "scanned" by averaging
// each 4 x 4 block; the same picture unscreened as its truth. Optional solid
// text-like bars on the paper, not screened, as on a press.
#ifndef TESTS_ADAPTIVE_SCREENED_PAGE_H
#define TESTS_ADAPTIVE_SCREENED_PAGE_H

#include <cstdint>
#include <vector>

namespace adaptivetest
{
struct PageLayout
{
    unsigned width = 384;
    unsigned height = 384;
    unsigned dpi = 600;
    double lpi = 150.0;
    bool colour = false;
    bool screened = true;
    bool bars = false; // solid bars on a paper strip at the top
    double tint = -1.0; // from 0 to 1: a flat tint of this ink coverage in place of the picture
};

struct Page
{
    std::vector<unsigned char> scan;  // rows of width x channels, unpadded
    std::vector<unsigned char> truth;
    unsigned channels = 1;
};

Page DrawPage(const PageLayout& layout);

double Psnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b);
}

#endif
