#include "FileBinding.h"

#include "ArrayImage.h"
#include "BindingErrors.h"
#include "BitmapAllocation.h"
#include "FilterMethod.h"
#include "ImageFile.h"

#include <pybind11/pybind11.h>

namespace pydescreen
{
namespace
{
imagefiles::LoadedImage LoadPage(const std::string& path, unsigned page, std::uint32_t dpi)
{
    imagefiles::LoadOptions options;
    options.page = page;
    options.resolution = dpi;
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
                            const std::string& method, long long threads)
{
    const FilterMethod filter = FilterMethodNamed(method);
    const std::uint32_t resolution = dpi ? CheckedDpi(*dpi) : 0;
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

    imagefiles::LoadedImage first = LoadPage(source, 0, resolution);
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
            imagefiles::LoadedImage loaded = LoadPage(source, page, resolution);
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
