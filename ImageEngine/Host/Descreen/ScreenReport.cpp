#include "ScreenReport.h"

#include "ScriptHost.h"
#include "ImageFile.h"
#include "ScreenAnalysis.h"

#include <cmath>
#include <cstdio>
#include <exception>

namespace descreen
{
namespace
{
std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}
}

std::string DescribeScreen(const BitmapData& page)
{
    const unsigned channels = page.pixel_format == FORMAT_RGB ? 3 : 1;
    const adaptive::ScreenEstimate estimate =
        adaptive::AnalyseImage(page.pixels, page.width, page.height, page.stride, channels);
    const std::string confidence = "confidence " + Format("%.2f", estimate.confidence);
    if (!estimate.screened)
        return "no screen found (" + confidence + ")";
    std::string text = Format("%.0f lpi", adaptive::RulingOf(estimate.period, page.resolution)) + " (period " +
                       Format("%.2f", estimate.period) + " px at " + std::to_string(page.resolution) + " dpi), ";
    text += estimate.angles.size() == 1 ? "angle " : "angles ";
    for (std::size_t i = 0; i < estimate.angles.size(); ++i)
        text += (i == 0 ? "" : ", ") + Format("%.0f", estimate.angles[i]);
    return text + " degrees, " + confidence;
}

int ReportScreens(const std::vector<std::string>& inputs, std::uint32_t dpi)
{
    int status = host::SUCCESS_EXIT_STATUS;
    for (const std::string& input : inputs)
    {
        try
        {
            unsigned page_count = 1;
            for (unsigned page = 0; page < page_count; ++page)
            {
                imagefiles::LoadOptions options;
                options.page = page;
                options.resolution = dpi;
                imagefiles::LoadedImage image = imagefiles::LoadImageFile(input, options);
                page_count = image.page_count;
                const std::string where =
                    page_count > 1 ? input + " page " + std::to_string(page + 1) + "/" + std::to_string(page_count)
                                   : input;
                std::printf("%s: %s\n", where.c_str(), DescribeScreen(*image.bitmap).c_str());
                std::fflush(stdout);
            }
        }
        catch (const std::exception& error)
        {
            std::fprintf(stderr, "descreen: %s\n", error.what());
            status = host::FAILURE_EXIT_STATUS;
        }
    }
    return status;
}
}
