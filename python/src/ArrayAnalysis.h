// analyze(array, dpi): the halftone screen of an image, measured by the
// adaptive method's analysis as descreen --analyze measures a page.
#ifndef PYTHON_ARRAY_ANALYSIS_H
#define PYTHON_ARRAY_ANALYSIS_H

#include <pybind11/numpy.h>

#include <optional>
#include <string>
#include <vector>

namespace pydescreen
{
struct ScreenAnalysis
{
    bool screened = false;
    std::optional<double> lpi;    // lines per inch; none without a screen
    std::optional<double> period; // pixels per screen cell; none without a screen
    std::vector<double> angles;   // degrees in [0, 90), ascending; empty without a screen
    double confidence = 0.0;      // 0 … 1
    std::string description;      // the line descreen --analyze prints
};

// Raises ValueError as descreen() does for the image and the resolution.
ScreenAnalysis AnalyzeArray(const pybind11::array& image, long long dpi);
}

#endif
