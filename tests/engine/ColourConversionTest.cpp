/*
 * Checks the conversion of single pixels between RGB and YCbCr against tables of known values,
 * then sends the 256 grey levels there and back. The tables fix the rounding and the clamping at
 * both ends of the byte range. The two directions have separate tables because rounding makes the
 * round trip inexact for strong colours.
 */
#include "ColourConversion.h"

#include <gtest/gtest.h>

namespace
{
struct Triple
{
    int a, b, c;
};

// For the forward table the input is R, G, B and the expected triple Y, Cb, Cr; the inverse table
// swaps the two roles.
struct ConversionCase
{
    const char* name;
    Triple input;
    Triple expected;
};

// With the usual luminance weights brown gives 0.299 * 200 + 0.587 * 100 + 0.114 * 50 = 124.2,
// stored as 124.
const ConversionCase RGB_TO_YCBCR[] = {
    {"white", {255, 255, 255}, {255, 128, 128}},
    {"black", {0, 0, 0}, {0, 128, 128}},
    {"mid grey", {128, 128, 128}, {128, 128, 128}},
    {"red, Cr clamped from 256", {255, 0, 0}, {76, 85, 255}},
    {"green", {0, 255, 0}, {150, 44, 21}},
    {"blue", {0, 0, 255}, {29, 255, 107}},
    {"brown", {200, 100, 50}, {124, 86, 182}},
};

// The first six inputs are forward results. Red comes back as 254, since 76 + 1.402 * 127 is
// 254.05, and green picks up a blue of 1.
const ConversionCase YCBCR_TO_RGB[] = {
    {"white", {255, 128, 128}, {255, 255, 255}},
    {"mid grey", {128, 128, 128}, {128, 128, 128}},
    {"red", {76, 85, 255}, {254, 0, 0}},
    {"green", {150, 44, 21}, {0, 255, 1}},
    {"blue", {29, 255, 107}, {0, 0, 254}},
    {"brown", {124, 86, 182}, {200, 100, 50}},
    // Red -0.90 + 0.5 = -0.40 truncates towards zero to 0.
    {"just below zero", {0, 128, 127}, {0, 1, 0}},
    // Red -4.21 + 0.5 = -3.71 truncates to -3 and clamps to 0.
    {"clamped below", {0, 128, 125}, {0, 2, 0}},
    // Blue 256.77 + 0.5 clamps to 255.
    {"clamped above", {255, 129, 128}, {255, 255, 255}},
    // Green 10 - 5.5 + 0.5 = 5 exactly: a half rounds up.
    {"half rounds up", {10, 144, 128}, {10, 5, 38}},
};

TEST(ColourConversion, RgbToYCbCrTable)
{
    for (const ConversionCase& row : RGB_TO_YCBCR)
    {
        SCOPED_TRACE(row.name);
        unsigned char y = 0, cb = 0, cr = 0;
        rgbToYCbCr(static_cast<unsigned char>(row.input.a), static_cast<unsigned char>(row.input.b),
                   static_cast<unsigned char>(row.input.c), &y, &cb, &cr);
        EXPECT_EQ(y, row.expected.a);
        EXPECT_EQ(cb, row.expected.b);
        EXPECT_EQ(cr, row.expected.c);
    }
}

TEST(ColourConversion, YCbCrToRgbTable)
{
    for (const ConversionCase& row : YCBCR_TO_RGB)
    {
        SCOPED_TRACE(row.name);
        unsigned char red = 0, green = 0, blue = 0;
        yCbCrToRgb(static_cast<unsigned char>(row.input.a), static_cast<unsigned char>(row.input.b),
                   static_cast<unsigned char>(row.input.c), &red, &green, &blue);
        EXPECT_EQ(red, row.expected.a);
        EXPECT_EQ(green, row.expected.b);
        EXPECT_EQ(blue, row.expected.c);
    }
}

// A passed-through grey pixel of a colour image must come back unchanged.
TEST(ColourConversion, EveryGreyLevelSurvivesTheRoundTrip)
{
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int level = 0; level <= 255; ++level)
    {
        SCOPED_TRACE(level);
        const auto v = static_cast<unsigned char>(level);
        unsigned char y = 0, cb = 0, cr = 0;
        rgbToYCbCr(v, v, v, &y, &cb, &cr);
        EXPECT_EQ(y, level);
        // Equal channels cancel out in both colour differences, which leaves the neutral value
        // 128.
        EXPECT_EQ(cb, 128);
        EXPECT_EQ(cr, 128);
        unsigned char red = 0, green = 0, blue = 0;
        yCbCrToRgb(y, cb, cr, &red, &green, &blue);
        EXPECT_EQ(red, level);
        EXPECT_EQ(green, level);
        EXPECT_EQ(blue, level);
    }
}
}
