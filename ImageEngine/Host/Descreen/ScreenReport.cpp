/*
 * Loads the pages of each input one at a time, analyses each and prints its line before going on
 * to the next. An error ends only the file it occurs in.
 */
#include "ScreenReport.h"

#include "ImageFile.h"
#include "ScreenDescription.h"
#include "ScriptHost.h"

#include <cstdio>
#include <exception>

namespace descreen
{
int ReportScreens(const std::vector<std::string>& inputs, std::uint32_t dpi)
{
    int status = host::SUCCESS_EXIT_STATUS;
    for (const std::string& input : inputs)
    {
        try
        {
            // A provisional bound that lets page 0 load; that load then supplies the real count.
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
                std::printf("%s: %s\n", where.c_str(), DescribeScreen(AnalysePage(*image.bitmap), image.bitmap->resolution).c_str());
                std::fflush(stdout);
            }
        }
        catch (const std::exception& error)
        {
            std::fprintf(stderr, "descreen: %s\n", error.what());
            // Remembered to the end: if page 3 fails, the lines of pages 1 and 2 stand and later
            // inputs are still reported.
            status = host::FAILURE_EXIT_STATUS;
        }
    }
    return status;
}
}
