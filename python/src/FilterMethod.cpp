#include "FilterMethod.h"

#include "BindingErrors.h"

#include <pybind11/pybind11.h>

#include <stdexcept>

namespace pydescreen
{
namespace
{
const char STANDARD_NAME[] = "spec";
// Named by the package's interface; its engine is not part of this build.
const char ADAPTIVE_NAME[] = "adaptive";
const char MEMORY_FAILURE[] = "not enough memory";
}

std::vector<std::string> FilterMethodNames()
{
    return {STANDARD_NAME};
}

FilterMethod FilterMethodNamed(const std::string& name)
{
    if (name == STANDARD_NAME)
        return FilterMethod::Standard;
    if (name == ADAPTIVE_NAME)
        throw pybind11::value_error("the method 'adaptive' is not available in this build");
    throw pybind11::value_error("unknown method '" + name + "'; this build offers '" + STANDARD_NAME + "'");
}

void RunFilterMethod(FilterMethod method, const BitmapData& source, BitmapData& destination, unsigned threads)
{
    descreen::BandResult result;
    switch (method)
    {
    case FilterMethod::Standard:
        result = descreen::DescreenInBands(source, destination, threads, descreen::BandMonitor());
        break;
    }
    if (result.outcome == descreen::BandOutcome::Completed)
        return;
    if (result.reason == MEMORY_FAILURE)
        throw OutOfMemory(result.reason);
    throw std::runtime_error("the image cannot be descreened: " + result.reason);
}
}
