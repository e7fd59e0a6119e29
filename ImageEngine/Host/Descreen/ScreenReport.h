// descreen --analyze: the screen of every page of the inputs, one line per
// page on standard output.
#ifndef HOST_DESCREEN_SCREEN_REPORT_H
#define HOST_DESCREEN_SCREEN_REPORT_H

#include <cstdint>
#include <string>
#include <vector>

namespace descreen
{
// dpi 0 keeps each file's resolution. Returns the exit status: 0, or 1 when
// a file could not be read (the reason on standard error).
int ReportScreens(const std::vector<std::string>& inputs, std::uint32_t dpi);
}

#endif
