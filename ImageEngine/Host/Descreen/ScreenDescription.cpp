/*
 * Bridges a loaded page to the adaptive engine's screen analysis and turns the resulting estimate
 * into one line of text.
 */
#include "ScreenDescription.h"

#include <cstdio>

namespace descreen
{
namespace
{
std::string Format(const char* format, double value)
{
    char text[64];
    // Cuts longer text to the 63 characters that fit beside the terminator.
    std::snprintf(text, sizeof text, format, value);
    return text;
}
}

adaptive::ScreenEstimate AnalysePage(const BitmapData& page)
{
    // Anything other than RGB is analysed as a single channel.
    const unsigned channels = page.pixel_format == FORMAT_RGB ? 3 : 1;
    return adaptive::AnalyseImage(page.pixels, page.width, page.height, page.stride, channels);
}

std::string DescribeScreen(const adaptive::ScreenEstimate& estimate, std::uint32_t dpi)
{
    const std::string confidence = "confidence " + Format("%.2f", estimate.confidence);
    if (!estimate.screened)
        return "no screen found (" + confidence + ")";
    // The ruling depends on the resolution: a 4 px period at 600 dpi is 600 / 4 = 150 lpi.
    std::string text = Format("%.0f lpi", adaptive::RulingOf(estimate.period, dpi)) + " (period " +
                       Format("%.2f", estimate.period) + " px at " + std::to_string(dpi) + " dpi), ";
    text += estimate.angles.size() == 1 ? "angle " : "angles ";
    for (std::size_t i = 0; i < estimate.angles.size(); ++i)
        text += (i == 0 ? "" : ", ") + Format("%.0f", estimate.angles[i]);
    return text + " degrees, " + confidence;
}
}
