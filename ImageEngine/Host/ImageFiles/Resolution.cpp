/*
 * Each unit is first converted to dots per inch and then goes through DpiFromPerInch, so all share
 * its rounding and limits.
 */
#include "Resolution.h"

#include <cmath>

namespace imagefiles
{
namespace
{
const double CENTIMETRES_PER_INCH = 2.54;
const double METRES_PER_INCH = 0.0254;
// Far above any scanner; keeps the rounded value inside 32 bits.
const double LARGEST_DPI = 1000000.0;
}

std::uint32_t DpiFromPerInch(double per_inch)
{
    if (!std::isfinite(per_inch) || per_inch <= 0.0)
        return 0;
    const double rounded = std::floor(per_inch + 0.5);
    // Tested before the cast, which is undefined for a double that does not fit the integer.
    if (rounded > LARGEST_DPI)
        return 0;
    return static_cast<std::uint32_t>(rounded);
}

std::uint32_t DpiFromPerCentimetre(double per_centimetre)
{
    return DpiFromPerInch(per_centimetre * CENTIMETRES_PER_INCH);
}

std::uint32_t DpiFromPerMetre(double per_metre)
{
    return DpiFromPerInch(per_metre * METRES_PER_INCH);
}

std::uint32_t PerMetreFromDpi(std::uint32_t dpi)
{
    // 300 dpi gives 300 / 0.0254 = 11811.02, stored as 11811.
    return static_cast<std::uint32_t>(std::floor(dpi / METRES_PER_INCH + 0.5));
}
}
