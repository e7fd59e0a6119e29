#include "FileBinding.h"

#include "ArrayImage.h"
#include "BindingErrors.h"
#include "BitmapAllocation.h"
#include "FilterMethod.h"
#include "ImageFile.h"

#include <pybind11/pybind11.h>

#include <limits>

namespace pydescreen
{
namespace
{
std::uint32_t CheckedMegapixels(long long megapixels)
{
    const long long largest = std::numeric_limits<std::uint32_t>::max();
    if (megapixels < 1 || megapixels > largest)
        throw pybind11::value_error("max_megapixels must be 1 to " + std::to_string(largest) + ", not " +
                                    std::to_string(megapixels));
    return static_cast<std::uint32_t>(megapixels);
}

imagefiles::LoadedImage LoadPage(const std::string& path, unsigned page, imagefiles::LoadOptions options)
{
    options.page = page;
    try
    {
        return imagefiles::LoadImageFile(path, options);
    }
    catch (const imagefiles::ImageFileError& error)
    {
        throw FileError(error.what(), path);
    }
}

imagefiles::BitmapPtr NewPageLike(const BitmapData& source)
{
    try
    {
        return imagefiles::AllocateBitmap(source.width, source.height, static_cast<PixelFormat>(source.pixel_format),
                                          source.resolution, source.stride);
    }
    catch (const imagefiles::ImageFileError& error)
    {
        throw OutOfMemory(error.what());
    }
}
}

DescreenedFile DescreenFile(const std::string& source, const std::string& destination, std::optional<long long> dpi,
                            const std::string& method, long long threads, long long max_megapixels)
{
    const FilterMethod filter = FilterMethodNamed(method);
    imagefiles::LoadOptions load_options;
    load_options.resolution = dpi ? CheckedDpi(*dpi) : 0;
    load_options.max_megapixels = CheckedMegapixels(max_megapixels);
    const unsigned thread_count = CheckedThreads(threads);
    DescreenedFile report;
    pybind11::gil_scoped_release unlocked;
    try
    {
        report.format = imagefiles::FormatName(imagefiles::FormatFromExtension(destination));
    }
    catch (const imagefiles::ImageFileError& error)
    {
        throw FileError(error.what(), destination);
    }

    imagefiles::LoadedImage first = LoadPage(source, 0, load_options);
    report.pages = first.page_count;
    report.warnings = first.warnings;
    imagefiles::SaveOptions save_options;
    save_options.icc_profile = first.icc_profile;
    std::vector<imagefiles::BitmapPtr> pages;
    for (unsigned page = 0; page < report.pages; ++page)
    {
        imagefiles::BitmapPtr page_source;
        if (page == 0)
            page_source = std::move(first.bitmap);
        else
        {
            imagefiles::LoadedImage loaded = LoadPage(source, page, load_options);
            report.warnings.insert(report.warnings.end(), loaded.warnings.begin(), loaded.warnings.end());
            page_source = std::move(loaded.bitmap);
        }
        imagefiles::BitmapPtr result = NewPageLike(*page_source);
        RunFilterMethod(filter, *page_source, *result, thread_count);
        report.pixels += static_cast<std::uint64_t>(result->width) * result->height;
        pages.push_back(std::move(result));
    }

    std::vector<const BitmapData*> records;
    for (const imagefiles::BitmapPtr& page : pages)
        records.push_back(page.get());
    try
    {
        imagefiles::SaveImageFile(destination, records, save_options);
    }
    catch (const imagefiles::ImageFileError& error)
    {
        throw FileError(error.what(), destination);
    }
    return report;
}
}
