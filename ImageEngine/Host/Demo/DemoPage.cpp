/*
 * Draws a synthetic print and scans it in one pass. The unscreened shapes go first into an artwork
 * at device resolution. Then each page row is scanned: every scan pixel gets a coverage per ink,
 * the halftone screens turn it into ink or no ink on each of its 16 device pixels, and the light
 * those inks let through is averaged into a byte. Where the artwork holds anything, it replaces
 * the screened inks. The areas are fixed boxes in page pixels, shared by the drawing of shapes and
 * the choice of coverage.
 */
#include "DemoPage.h"

#include "BitmapAllocation.h"
#include "HalftoneScreen.h"
#include "SolidArtwork.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace demo
{
namespace
{
const int PAGE_WIDTH = 960;  // 1.6 inch
const int PAGE_HEIGHT = 720; // 1.2 inch
// The page is printed at 2400 dpi and each scan pixel averages 4 x 4 device pixels.
const int DEVICE_SCALE = 4;
// 4 * 600 / 150 = 16 device pixels, which is 4 scan pixels per halftone cell.
const double CELL = DEVICE_SCALE * DEMO_RESOLUTION / DEMO_SCREEN_RULING;
const double PI = 3.14159265358979323846;
const double POINT = DEMO_RESOLUTION / 72.0; // page pixels per typographic point

// The values index TRANSMITTANCE, SCREEN_ANGLES, Coverage and the list of screens, so their order
// has to match all four.
enum Ink
{
    CYAN,
    MAGENTA,
    YELLOW,
    BLACK,
    INK_COUNT
};
using Coverage = std::array<float, INK_COUNT>;
using Colour = std::array<double, 3>; // reflectance, 0 to 1

// Light each process ink lets through, per channel; real inks are not ideal filters.
const Colour TRANSMITTANCE[INK_COUNT] = {
    {0.15, 0.60, 0.90}, {0.90, 0.20, 0.55}, {0.98, 0.90, 0.12}, {0.06, 0.06, 0.06}};
const Colour PAPER = {238.0, 237.0, 230.0};
const double GREY_PAPER = 237.0;
const double SCREEN_ANGLES[INK_COUNT] = {15.0, 75.0, 0.0, 45.0};

// Half open: x1 and y1 lie just outside, so for a pixel inside, x - x0 stays below the width and
// the fractions made from it stay below 1.
struct Box
{
    int x0, y0, x1, y1;
    bool Contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};
const Box PHOTO = {24, 96, 504, 456};
const Box TINTS = {528, 96, 936, 196};
const Box RAMP = {528, 216, 936, 276};
const Box RULES = {528, 296, 936, 456};
const Box SOLIDS = {24, 480, 504, 696};
const Box TEXT = {528, 480, 936, 696};

// Eases from 0 at edge0 to 1 at edge1 with a flat slope at both ends; halfway it gives 0.25 * 2 =
// 0.5. The edges must differ, as their distance is the divisor.
double Smooth(double edge0, double edge1, double x)
{
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

Colour Mix(const Colour& a, const Colour& b, double t)
{
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

// A landscape of smooth gradients: sky, sun, hills, a face-like shaded oval.
Colour PhotoColour(double u, double v)
{
    // Layers are mixed in from back to front, so the oval covers the hills where they meet. The
    // horizon waves between 0.51 and 0.65, which keeps the divisors horizon and 1 - horizon away
    // from zero.
    const double horizon = 0.58 + 0.07 * std::sin(2.0 * PI * (1.3 * u + 0.1));
    Colour colour = Mix({0.25, 0.45, 0.85}, {0.85, 0.90, 0.95}, Smooth(0.0, horizon, v));
    const double sun = std::hypot(u - 0.78, v - 0.22);
    colour = Mix(colour, {1.0, 0.92, 0.55}, 1.0 - Smooth(0.05, 0.14, sun));
    if (v > horizon)
    {
        const double depth = (v - horizon) / (1.0 - horizon);
        const double fields = 0.5 + 0.5 * std::sin(2.0 * PI * (4.0 * u + 2.5 * depth));
        colour = Mix({0.45, 0.70, 0.30}, {0.10, 0.30, 0.12}, Smooth(0.0, 1.0, depth) * 0.7 + 0.3 * fields);
    }
    // Distance from the oval's centre, scaled so that its rim is 1; the last tenth fades into the
    // landscape.
    const double oval = std::hypot((u - 0.32) / 0.16, (v - 0.55) / 0.24);
    if (oval < 1.0)
    {
        const double shade = 0.55 + 0.45 * std::cos(std::min(1.0, oval) * PI / 2.0) * (1.0 - 0.4 * (u - 0.2));
        colour = Mix(colour, {0.95 * shade, 0.72 * shade, 0.60 * shade}, 1.0 - Smooth(0.9, 1.0, oval));
    }
    return colour;
}

// Reflectance to ink coverage, with part of the grey carried by black.
Coverage Separate(const Colour& colour)
{
    const double cyan = 1.0 - colour[0];
    const double magenta = 1.0 - colour[1];
    const double yellow = 1.0 - colour[2];
    // Black takes 0.6 of the smallest ink, so no remainder turns negative: reflectance 0.2, 0.5,
    // 0.8 needs inks 0.8, 0.5, 0.2, which gives black 0.12 and leaves 0.68, 0.38, 0.08.
    const double black = 0.6 * std::min({cyan, magenta, yellow});
    return {static_cast<float>(cyan - black), static_cast<float>(magenta - black),
            static_cast<float>(yellow - black), static_cast<float>(black)};
}

double Luminance(const Colour& colour)
{
    return 0.299 * colour[0] + 0.587 * colour[1] + 0.114 * colour[2];
}

Coverage TintCoverage(int x, PageColour page_colour)
{
    // x - x0 is at most 407, so the patch runs from 0 to 4 and stays inside tints. At x = 700 it
    // is 172 * 5 / 408 = 2, with level 0.5.
    const int patch = (x - TINTS.x0) * 5 / (TINTS.x1 - TINTS.x0);
    const float level = 0.1f + 0.2f * static_cast<float>(patch);
    if (page_colour == PageColour::Grey)
        return {0.0f, 0.0f, 0.0f, level};
    const Coverage tints[5] = {{level, 0.0f, 0.0f, 0.0f},
                               {0.0f, level, 0.0f, 0.0f},
                               {0.0f, 0.0f, level, 0.0f},
                               {level, level * 0.6f, 0.0f, 0.0f},
                               {0.0f, 0.0f, 0.0f, level}};
    return tints[patch];
}

// The screened coverage of the page pixel (x, y).
Coverage ScreenedCoverage(int x, int y, PageColour page_colour)
{
    if (PHOTO.Contains(x, y))
    {
        const Colour colour = PhotoColour(static_cast<double>(x - PHOTO.x0) / (PHOTO.x1 - PHOTO.x0),
                                          static_cast<double>(y - PHOTO.y0) / (PHOTO.y1 - PHOTO.y0));
        if (page_colour == PageColour::Grey)
            return {0.0f, 0.0f, 0.0f, static_cast<float>(1.0 - Luminance(colour))};
        return Separate(colour);
    }
    if (TINTS.Contains(x, y))
        return TintCoverage(x, page_colour);
    // Runs from 0 at the left edge to 407 / 408 in the last column, in black on both pages.
    if (RAMP.Contains(x, y))
        return {0.0f, 0.0f, 0.0f, static_cast<float>(x - RAMP.x0) / (RAMP.x1 - RAMP.x0)};
    return {0.0f, 0.0f, 0.0f, 0.0f};
}

// Later calls overwrite earlier ones, so a shape must be drawn before the text knocked out of it.
void DrawSolids(SolidArtwork& art, PageColour page_colour)
{
    art.DrawText(24, 24, 6, "DESCREEN TEST PAGE", SOLID_BLACK);
    art.DrawText(24, 72, 2, "150 LPI CLUSTERED DOT SCREEN AT 600 DPI", SOLID_BLACK);

    // Rules of 0.25, 0.5, 1 and 2 pt, then thin diagonals.
    const double widths[] = {0.25, 0.5, 1.0, 2.0};
    double y = RULES.y0 + 8;
    for (double width : widths)
    {
        art.DrawLine(RULES.x0, y, RULES.x1, y, width * POINT, SOLID_BLACK);
        y += 24;
    }
    for (int i = 0; i < 6; ++i)
        art.DrawLine(RULES.x0 + 40.0 * i, RULES.y0 + 100, RULES.x0 + 40.0 * i + 150, RULES.y1, 0.5 * POINT,
                     SOLID_BLACK);

    art.FillRectangle(SOLIDS.x0, SOLIDS.y0, SOLIDS.x0 + 220, SOLIDS.y0 + 96, SOLID_BLACK);
    art.DrawText(SOLIDS.x0 + 20, SOLIDS.y0 + 27, 6, "SOLID", BARE_PAPER);
    art.FillDisk(SOLIDS.x0 + 300, SOLIDS.y0 + 48, 44, SOLID_BLACK);
    // The grey page has to stay free of coloured solids, because ScanRow reads just one channel
    // there.
    const SolidInk second = page_colour == PageColour::Colour ? SOLID_RED : SOLID_BLACK;
    const SolidInk third = page_colour == PageColour::Colour ? SOLID_BLUE : SOLID_BLACK;
    art.FillRectangle(SOLIDS.x0 + 370, SOLIDS.y0, SOLIDS.x1, SOLIDS.y0 + 96, second);
    art.FillRectangle(SOLIDS.x0, SOLIDS.y0 + 120, SOLIDS.x1, SOLIDS.y0 + 150, third);
    art.DrawText(SOLIDS.x0, SOLIDS.y0 + 170, 4, "FINE LINES AND TEXT", SOLID_BLACK);

    // Text in four sizes, capitals from 3 down to 1.7 pt high.
    const double cells[] = {3.5, 3.0, 2.5, 2.0};
    y = TEXT.y0;
    for (double cell : cells)
    {
        art.DrawText(TEXT.x0, y, cell, "SOLID TEXT 150 LPI", SOLID_BLACK);
        art.DrawText(TEXT.x0, y + 9 * cell, cell, "AT 600 DPI", SOLID_BLACK);
        // Two lines of 9 cells each and a gap of 6: at cell 3.5 the next size starts 69 pixels
        // lower.
        y += 18 * cell + 6;
    }
}

Colour SolidColour(SolidInk ink)
{
    switch (ink)
    {
    case SOLID_BLACK:
        return TRANSMITTANCE[BLACK];
    case SOLID_RED:
        // Overprinted inks multiply channel by channel: magenta on yellow lets through 0.90 * 0.98
        // = 0.882 of the red but 0.55 * 0.12 = 0.066 of the blue.
        return {TRANSMITTANCE[MAGENTA][0] * TRANSMITTANCE[YELLOW][0], TRANSMITTANCE[MAGENTA][1] * TRANSMITTANCE[YELLOW][1],
                TRANSMITTANCE[MAGENTA][2] * TRANSMITTANCE[YELLOW][2]};
    case SOLID_BLUE:
        return {TRANSMITTANCE[CYAN][0] * TRANSMITTANCE[MAGENTA][0], TRANSMITTANCE[CYAN][1] * TRANSMITTANCE[MAGENTA][1],
                TRANSMITTANCE[CYAN][2] * TRANSMITTANCE[MAGENTA][2]};
    case NO_SOLID:
    case BARE_PAPER:
        break;
    }
    // Bare paper keeps all the light; it differs from no solid in that ScanRow does not screen
    // over it.
    return {1.0, 1.0, 1.0};
}

// The top left corner of a part of the page, to be enlarged.
Region Detail(const Box& box)
{
    return {static_cast<std::uint32_t>(box.x0), static_cast<std::uint32_t>(box.y0), 120, 90};
}

// Prints and scans one page row: every device pixel gets the product of the
// inks on it, and each scan pixel averages its device pixels.
void ScanRow(int y, const SolidArtwork& art, const std::vector<HalftoneScreen>& screens, PageColour page_colour,
             unsigned char* out)
{
    const int scale = art.Scale();
    const int channels = page_colour == PageColour::Colour ? 3 : 1;
    for (int x = 0; x < PAGE_WIDTH; ++x)
    {
        const Coverage coverage = ScreenedCoverage(x, y, page_colour);
        Colour sum = {0.0, 0.0, 0.0};
        for (int dy = 0; dy < scale; ++dy)
            for (int dx = 0; dx < scale; ++dx)
            {
                const int device_x = x * scale + dx;
                const int device_y = y * scale + dy;
                const SolidInk solid = art.At(device_x, device_y);
                Colour light = {1.0, 1.0, 1.0};
                if (solid != NO_SOLID)
                    light = SolidColour(solid);
                else
                    for (int ink = 0; ink < INK_COUNT; ++ink)
                        if (screens[ink].Inked(device_x, device_y, coverage[ink]))
                            for (int c = 0; c < 3; ++c)
                                light[c] *= TRANSMITTANCE[ink][c];
                for (int c = 0; c < 3; ++c)
                    sum[c] += light[c];
            }
        // Average light times paper white: with 8 of 16 device pixels black, (8 + 8 * 0.06) / 16 =
        // 0.53, and 237 * 0.53 rounds to 126.
        const double samples = static_cast<double>(scale * scale);
        // The grey page uses black alone, which lets the same share through in each channel, so
        // channel 0 stands for all three.
        if (channels == 1)
            out[x] = static_cast<unsigned char>(std::lround(GREY_PAPER * sum[0] / samples));
        else
            for (int c = 0; c < 3; ++c)
                out[3 * x + c] = static_cast<unsigned char>(std::lround(PAPER[c] * sum[c] / samples));
    }
}
}

DemoPage DrawDemoPage(PageColour page_colour)
{
    SolidArtwork art(PAGE_WIDTH, PAGE_HEIGHT, DEVICE_SCALE);
    DrawSolids(art, page_colour);
    std::vector<HalftoneScreen> screens;
    // Filled in the order of Ink. The grey page puts every screen at 45 degrees, though its
    // coverage is zero for all inks but black.
    for (int ink = 0; ink < INK_COUNT; ++ink)
        screens.emplace_back(CELL, page_colour == PageColour::Colour ? SCREEN_ANGLES[ink] : SCREEN_ANGLES[BLACK]);

    DemoPage page;
    page.bitmap = imagefiles::AllocateBitmap(PAGE_WIDTH, PAGE_HEIGHT,
                                             page_colour == PageColour::Colour ? FORMAT_RGB : FORMAT_GRAY,
                                             DEMO_RESOLUTION);
    for (int y = 0; y < PAGE_HEIGHT; ++y)
        ScanRow(y, art, screens, page_colour, page.bitmap->pixels + static_cast<std::size_t>(y) * page.bitmap->stride);
    page.details = {{150, 200, 120, 90}, Detail(TEXT), Detail(RULES)};
    return page;
}
}
