// A page's halftone screen as the adaptive engine's analysis measures it,
// and the words that report it (descreen --analyze, zet_descreen.analyze).
#ifndef HOST_DESCREEN_SCREEN_DESCRIPTION_H
#define HOST_DESCREEN_SCREEN_DESCRIPTION_H

#include "BitmapData.h"
#include "ScreenAnalysis.h"

#include <cstdint>
#include <string>

namespace descreen
{
// Every patch of the page's analysis grid; 8-bit grey or 24-bit RGB.
adaptive::ScreenEstimate AnalysePage(const BitmapData& page);

// "150 lpi (period 4.00 px at 600 dpi), angles 15, 45, 75 degrees, confidence 0.72"
// or "no screen found (confidence 0.05)".
std::string DescribeScreen(const adaptive::ScreenEstimate& estimate, std::uint32_t dpi);
}

#endif
