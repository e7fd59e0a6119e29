/*
 * Draws a synthetic page twice in one pass, as a halftoned scan and as the continuous tone it
 * stands for, and measures how far two such images differ. Each pixel's ink coverage feeds both:
 * the truth multiplies the inks' mean transmittances, while the scan asks each ink's screen about
 * every device pixel in the block and averages the results. Nothing depends on outside state and
 * the random strokes have a fixed seed, so equal layouts give equal pages.
 */
#include "ScreenedPage.h"

#include "HalftoneScreen.h"

#include <cmath>
#include <random>

namespace adaptivetest
{
namespace
{
const int DEVICE_SCALE = 4;
const unsigned BAR_ROWS = 64;

// Ink coverage of the picture, 0.05 … 0.95, smooth at the screen's scale.
double Coverage(double x, double y, unsigned ink, double size)
{
    const double u = x / size, v = y / size;
    const double wave = std::sin(6.0 * u + 2.0 * ink) * std::cos(4.0 * v - ink) + 0.6 * std::sin(3.0 * (u + v));
    // The wave stays within ±1.6, so the coverage stays within 0.5 ± 0.448.
    return 0.5 + 0.28 * wave;
}

double InkCoverage(const PageLayout& layout, unsigned x, unsigned y, unsigned ink)
{
    // A tint of 0 is still a tint, of bare paper; only a negative one selects the picture. The
    // width scales both axes, so the picture is not stretched on a page that is not square.
    return layout.tint >= 0.0 ? layout.tint : Coverage(x, y, ink, layout.width);
}

// Strokes of uneven widths (2 … 7 pixels) and gaps (3 … 14), as in a line of text.
std::vector<bool> StrokeColumns(unsigned width)
{
    std::vector<bool> inked(width, false);
    std::minstd_rand random(11);
    for (unsigned x = 2; x < width;)
    {
        const unsigned stroke = 2 + random() % 6;
        for (unsigned k = 0; k < stroke && x + k < width; ++k)
            inked[x + k] = true;
        x += stroke + 3 + random() % 12;
    }
    return inked;
}
}

Page DrawPage(const PageLayout& layout)
{
    Page page;
    page.channels = layout.colour ? 3 : 1;
    const std::size_t samples = static_cast<std::size_t>(layout.width) * layout.height * page.channels;
    page.scan.resize(samples);
    page.truth.resize(samples);
    // The cell is in device pixels: 600 dpi * 4 / 150 lpi = 16, or 4 pixels of the scan.
    const double cell = layout.dpi * DEVICE_SCALE / layout.lpi;
    const unsigned inks = layout.colour ? 4 : 1;
    const double angles[4] = {15.0, 75.0, 0.0, 45.0}; // C, M, Y, K
    std::vector<demo::HalftoneScreen> screens;
    for (unsigned ink = 0; ink < inks; ++ink)
        screens.emplace_back(cell, layout.colour ? angles[ink] : 45.0);
    // Transmittance of each ink for red, green and blue; black for grey.
    const double filters[4][3] = {{0.15, 0.85, 0.95}, {0.9, 0.2, 0.8}, {0.95, 0.95, 0.15}, {0.08, 0.08, 0.08}};
    const double paper = 235.0;
    const std::vector<bool> strokes = StrokeColumns(layout.width);
    for (unsigned y = 0; y < layout.height; ++y)
        for (unsigned x = 0; x < layout.width; ++x)
        {
            double scan[3] = {0, 0, 0}, truth[3] = {0, 0, 0};
            const bool paper_strip = layout.bars && y < BAR_ROWS;
            for (unsigned c = 0; c < page.channels; ++c)
            {
                double mean = 1.0;
                for (unsigned ink = 0; ink < inks; ++ink)
                {
                    const double coverage = paper_strip ? 0.0 : InkCoverage(layout, x, y, ink);
                    const double filter = filters[layout.colour ? ink : 3][c];
                    // Coverage c of an ink passes 1 - c * (1 - filter) on average: half covered
                    // with black gives 1 - 0.5 * 0.92 = 0.54, and 235 * 0.54 rounds to 127.
                    mean *= 1.0 - coverage * (1.0 - filter);
                }
                truth[c] = paper * mean;
            }
            for (int dy = 0; dy < DEVICE_SCALE; ++dy)
                for (int dx = 0; dx < DEVICE_SCALE; ++dx)
                {
                    // Device coordinates run on across the whole page, so dots continue unbroken
                    // from one scan pixel to the next.
                    const int px = static_cast<int>(x) * DEVICE_SCALE + dx;
                    const int py = static_cast<int>(y) * DEVICE_SCALE + dy;
                    for (unsigned c = 0; c < page.channels; ++c)
                    {
                        double value = paper;
                        for (unsigned ink = 0; ink < inks; ++ink)
                        {
                            const double coverage = paper_strip ? 0.0 : InkCoverage(layout, x, y, ink);
                            const bool inked = layout.screened ? screens[ink].Inked(px, py, static_cast<float>(coverage))
                                                             : false;
                            const double filter = filters[layout.colour ? ink : 3][c];
                            // A screened device pixel takes an ink's filter in full or not at all;
                            // 8 of 16 inked black average (8 * 235 + 8 * 18.8) / 16 = 126.9, as in
                            // the truth. Unscreened, the formula is the truth's own.
                            value *= layout.screened ? (inked ? filter : 1.0) : 1.0 - coverage * (1.0 - filter);
                        }
                        scan[c] += value / (DEVICE_SCALE * DEVICE_SCALE);
                    }
                }
            for (unsigned c = 0; c < page.channels; ++c)
            {
                // Bars fill rows 16 … 47 of the strip, leaving 16 rows of paper above and below,
                // and go into scan and truth alike.
                const bool bar = layout.bars && y >= 16 && y < BAR_ROWS - 16 && strokes[x];
                const std::size_t n = (static_cast<std::size_t>(y) * layout.width + x) * page.channels + c;
                page.scan[n] = static_cast<unsigned char>(std::lround(bar ? 15.0 : scan[c]));
                page.truth[n] = static_cast<unsigned char>(std::lround(bar ? 15.0 : truth[c]));
            }
        }
    return page;
}

double Psnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += (static_cast<double>(a[i]) - b[i]) * (static_cast<double>(a[i]) - b[i]);
    // Equal images, or empty ones, would divide by zero below, so they get a fixed 99. The second
    // image must be at least as long as the first.
    if (sum == 0.0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sum);
}
}
