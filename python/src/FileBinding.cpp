/*
 * Checks the Python arguments, runs the file stream without the interpreter lock and sorts its
 * failures into FileError, OutOfMemory and runtime_error, which carry just text.
 */
#include "FileBinding.h"

#include "ArrayImage.h"
#include "BindingErrors.h"
#include "FileStream.h"
#include "FilterMethod.h"
#include "ImageFile.h"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <limits>

namespace pydescreen
{
namespace
{
const char MEMORY_FAILURE[] = "not enough memory";
// As many as the descreen tool's --threads takes: each is a thread of the stream.
const unsigned MOST_THREADS = 1024;

std::uint32_t CheckedMegapixels(long long megapixels)
{
    // The upper bound makes the narrowing cast below lossless.
    const long long largest = std::numeric_limits<std::uint32_t>::max();
    if (megapixels < 1 || megapixels > largest)
        throw pybind11::value_error("max_megapixels must be 1 to " + std::to_string(largest) + ", not " +
                                    std::to_string(megapixels));
    return static_cast<std::uint32_t>(megapixels);
}

// The files' errors name their file; the only ones that name none are the
// stream's buffers that could not be had.
[[noreturn]] void ThrowFileError(const imagefiles::ImageFileError& error, const std::string& source)
{
    const std::string text = error.what();
    // Compares the first 17 characters, leaving out the terminating null, so the text may go on
    // after them. An error that names a file stays a FileError even with this wording.
    if (error.Path().empty() && text.compare(0, sizeof MEMORY_FAILURE - 1, MEMORY_FAILURE) == 0)
        throw OutOfMemory(text);
    throw FileError(text, error.Path().empty() ? source : error.Path());
}
}

DescreenedFile DescreenFile(const std::string& source, const std::string& destination, std::optional<long long> dpi,
                            const std::string& method, std::optional<long long> lpi, long long threads,
                            long long max_megapixels)
{
    descreen::FileStreamSettings settings;
    settings.method = FilterMethodNamed(method, lpi);
    // CheckedDpi returns at least 1, so 0 is free to mean that no resolution was given.
    settings.dpi = dpi ? CheckedDpi(*dpi) : 0;
    settings.max_megapixels = CheckedMegapixels(max_megapixels);
    // A request for 5000 threads runs with 1024 instead of raising.
    settings.threads = std::min(CheckedThreads(threads), MOST_THREADS);
    DescreenedFile report;
    // Destroyed when the function is left, by exception too, so the lock is held again when the
    // translator builds Python objects.
    pybind11::gil_scoped_release unlocked;
    try
    {
        // Placed inside the try so that an ImageFileError over the destination's extension is
        // translated like one from the stream.
        report.format = imagefiles::FormatName(imagefiles::FormatFromExtension(destination));
        const descreen::StreamedFile done =
            descreen::DescreenFileStream(source, destination, settings, descreen::FileStreamEvents());
        report.pages = done.pages;
        report.pixels = done.pixels;
        report.warnings = done.warnings;
    }
    catch (const imagefiles::ImageFileError& error)
    {
        ThrowFileError(error, source);
    }
    catch (const descreen::FileDescreenFailed& failure)
    {
        ThrowFilterFailure(failure.Reason(), failure.what());
    }
    return report;
}
}
