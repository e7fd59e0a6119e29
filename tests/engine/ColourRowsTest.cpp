// The integer row conversions of every fast kernel against the double
// formulas of rgbToYCbCr and yCbCrToRgb, over all 2^24 inputs each way.
#include "ColourConversion.h"
#include "ScopedEngineKernel.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The number of combinations of two 8-bit channels, and so the length of the row handed to a
// kernel for one value of the third channel.
const int PLANE = 256 * 256;

// Runs one row of 65536 pixels for each red value, which covers the 256 * 65536 colours. The
// reference values are computed once for a row and shared by the kernels compared on it.
TEST(ColourRows, ForwardConversionMatchesForEveryColour)
{
    // RGB data is interleaved, three bytes a pixel, while the kernels write Y, Cb and Cr to
    // separate planes. The expected triples are interleaved too, hence the index 3 * i.
    std::vector<unsigned char> rgb(3 * PLANE);
    std::vector<unsigned char> expected(3 * PLANE);
    std::vector<unsigned char> y(PLANE), cb(PLANE), cr(PLANE);
    int mismatches = 0;
    for (int red = 0; red < 256; ++red)
    {
        for (int i = 0; i < PLANE; ++i)
        {
            rgb[3 * i] = static_cast<unsigned char>(red);
            // The pixel index carries the other two channels: i = 0x1234 gives green 0x12 and,
            // through the narrowing cast, blue 0x34.
            rgb[3 * i + 1] = static_cast<unsigned char>(i >> 8);
            rgb[3 * i + 2] = static_cast<unsigned char>(i);
            rgbToYCbCr(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], &expected[3 * i], &expected[3 * i + 1],
                       &expected[3 * i + 2]);
        }
        for (EngineKernel kernel : AvailableFastKernels())
        {
            FastKernelsOf(kernel)->rgbRowToYCbCr(rgb.data(), PLANE, y.data(), cb.data(), cr.data());
            for (int i = 0; i < PLANE; ++i)
            {
                if (y[i] == expected[3 * i] && cb[i] == expected[3 * i + 1] && cr[i] == expected[3 * i + 2])
                    continue;
                // Only the first five mismatches are printed, but the count goes on, so a broken
                // kernel doesn't flood the output and the final check still shows the total.
                if (++mismatches <= 5)
                    ADD_FAILURE() << EngineKernelName(kernel) << ": RGB " << red << "," << (i >> 8) << ","
                                  << (i & 255) << " gives " << int(y[i]) << "," << int(cb[i]) << "," << int(cr[i]);
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// The same sweep in the other direction, with luminance fixed for a row. It includes YCbCr triples
// that no RGB colour produces, so clamping is compared as well.
TEST(ColourRows, InverseConversionMatchesForEverySample)
{
    std::vector<unsigned char> y(PLANE), cb(PLANE), cr(PLANE);
    std::vector<unsigned char> expected(3 * PLANE);
    std::vector<unsigned char> rgb(3 * PLANE);
    int mismatches = 0;
    for (int luminance = 0; luminance < 256; ++luminance)
    {
        for (int i = 0; i < PLANE; ++i)
        {
            y[i] = static_cast<unsigned char>(luminance);
            cb[i] = static_cast<unsigned char>(i >> 8);
            cr[i] = static_cast<unsigned char>(i);
            yCbCrToRgb(y[i], cb[i], cr[i], &expected[3 * i], &expected[3 * i + 1], &expected[3 * i + 2]);
        }
        for (EngineKernel kernel : AvailableFastKernels())
        {
            FastKernelsOf(kernel)->yCbCrRowToRgb(y.data(), cb.data(), cr.data(), PLANE, rgb.data());
            // Here i steps through bytes and not pixels, so the message divides by 3 first: i =
            // 196605 is pixel 65535, with Cb 255 and Cr 255.
            for (int i = 0; i < 3 * PLANE; i += 3)
            {
                if (rgb[i] == expected[i] && rgb[i + 1] == expected[i + 1] && rgb[i + 2] == expected[i + 2])
                    continue;
                if (++mismatches <= 5)
                    ADD_FAILURE() << EngineKernelName(kernel) << ": YCbCr " << luminance << "," << (i / 3 >> 8)
                                  << "," << (i / 3 & 255) << " gives " << int(rgb[i]) << "," << int(rgb[i + 1])
                                  << "," << int(rgb[i + 2]);
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}
}
