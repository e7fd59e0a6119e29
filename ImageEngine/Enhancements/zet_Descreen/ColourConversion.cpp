/*
 * Converts single pixels between RGB and YCbCr. Both directions compute in double precision and
 * pass each result through the same rounding and clamping step.
 */
#include "ColourConversion.h"

#include "ImageDescreen.h"

#include <algorithm>

// The coefficients are single-precision constants evaluated in double
// precision in a fixed order; together with -ffp-contract=off this gives the
// same bytes on every compiler setting.
namespace
{
// The three weights add up to about 0.999, close enough to 1 that rounding restores a grey: white
// gives 254.75 and is stored as 255.
const double Y_FROM_RED = static_cast<double>(0.298828f);
const double Y_FROM_GREEN = static_cast<double>(0.586914f);
const double Y_FROM_BLUE = static_cast<double>(0.113281f);
// Carries its own minus sign, while the green share of Cb and the green and blue shares of Cr are
// positive and subtracted in the formulas.
const double CB_FROM_RED = static_cast<double>(-0.167969f);
const double CB_FROM_GREEN = static_cast<double>(0.331055f);
const double HALF_WEIGHT = static_cast<double>(0.5f);
const double CR_FROM_GREEN = static_cast<double>(0.417969f);
const double CR_FROM_BLUE = static_cast<double>(0.0810547f);
const double CHROMA_OFFSET = 128.0;
const double RED_FROM_CR = static_cast<double>(1.4021367f);
const double GREEN_FROM_CB = static_cast<double>(0.34375f);
const double GREEN_FROM_CR = static_cast<double>(0.713867f);
const double BLUE_FROM_CB = static_cast<double>(1.771484f);

unsigned char roundAndClamp(double dValue)
{
    // Adding 0.5 before the cut makes it round to nearest for positive values. The clamp must come
    // before the narrowing: pure blue gives a Cb of 255.5, which turns into 256 here and would
    // wrap to 0 as a byte.
    const int nTruncated = static_cast<int>(dValue + 0.5);
    return static_cast<unsigned char>(std::min(std::max(nTruncated, static_cast<int>(CImageDescreen::T_LOW_CUTOFF)),
                                               static_cast<int>(CImageDescreen::T_HIGH_CUTOFF)));
}
}

void rgbToYCbCr(unsigned char byRed, unsigned char byGreen, unsigned char byBlue, unsigned char* pY,
                unsigned char* pCb, unsigned char* pCr)
{
    const double dRed = byRed;
    const double dGreen = byGreen;
    const double dBlue = byBlue;
    *pY = roundAndClamp((dRed * Y_FROM_RED + dGreen * Y_FROM_GREEN) + dBlue * Y_FROM_BLUE);
    *pCb = roundAndClamp(((dRed * CB_FROM_RED - dGreen * CB_FROM_GREEN) + dBlue * HALF_WEIGHT) + CHROMA_OFFSET);
    *pCr = roundAndClamp(((dRed * HALF_WEIGHT - dGreen * CR_FROM_GREEN) - dBlue * CR_FROM_BLUE) + CHROMA_OFFSET);
}

void yCbCrToRgb(unsigned char byY, unsigned char byCb, unsigned char byCr, unsigned char* pRed,
                unsigned char* pGreen, unsigned char* pBlue)
{
    const double dY = byY;
    // Subtracted as integers, so chroma runs from -128 to 127; with both chroma bytes at 128, red,
    // green and blue all equal Y.
    const double dCb = static_cast<int>(byCb) - 128;
    const double dCr = static_cast<int>(byCr) - 128;
    *pRed = roundAndClamp(dY + dCr * RED_FROM_CR);
    *pGreen = roundAndClamp((dY - dCb * GREEN_FROM_CB) - dCr * GREEN_FROM_CR);
    *pBlue = roundAndClamp(dY + dCb * BLUE_FROM_CB);
}
