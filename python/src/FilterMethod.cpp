/*
 * Maps a method's name and optional ruling to engine settings, and runs the banded engine with
 * them. Whatever ends a run early becomes a C++ exception through ThrowFilterFailure, which the
 * file binding uses too.
 */
#include "FilterMethod.h"

#include "AdaptiveDescreen.h"
#include "BindingErrors.h"

#include <pybind11/pybind11.h>

#include <stdexcept>

namespace pydescreen
{
namespace
{
// One entry of the table that both the lookup and the list of offered names read, so a new entry
// reaches both.
struct NamedMethod
{
    const char* name;
    descreen::Method method;
};
const NamedMethod METHODS[] = {{"spec", descreen::Method::Standard}, {"adaptive", descreen::Method::Adaptive}};
const char MEMORY_FAILURE[] = "not enough memory";

unsigned CheckedRuling(long long lpi)
{
    // Held as long long so that a negative lpi is compared as a signed number before the cast.
    const long long lowest = CImageAdaptiveDescreen::LOWEST_RULING;
    const long long highest = CImageAdaptiveDescreen::HIGHEST_RULING;
    if (lpi < lowest || lpi > highest)
        throw pybind11::value_error("lpi must be " + std::to_string(lowest) + " to " + std::to_string(highest) +
                                    " lines per inch, not " + std::to_string(lpi));
    return static_cast<unsigned>(lpi);
}
}

std::vector<std::string> FilterMethodNames()
{
    std::vector<std::string> names;
    for (const NamedMethod& method : METHODS)
        names.push_back(method.name);
    return names;
}

descreen::MethodSettings FilterMethodNamed(const std::string& name, std::optional<long long> lpi)
{
    for (const NamedMethod& method : METHODS)
    {
        if (name != method.name)
            continue;
        descreen::MethodSettings settings;
        settings.method = method.method;
        // A ruling given with "spec" raises rather than being ignored, whatever its value.
        if (lpi && method.method != descreen::Method::Adaptive)
            throw pybind11::value_error("lpi applies to the method 'adaptive' only");
        if (lpi)
            settings.ruling = CheckedRuling(*lpi);
        return settings;
    }
    std::string offered;
    const std::vector<std::string> names = FilterMethodNames();
    // Two names read 'spec' and 'adaptive'; three would read 'a', 'b' and 'c'.
    for (std::size_t i = 0; i < names.size(); ++i)
        offered += (i == 0 ? "'" : i + 1 == names.size() ? " and '" : ", '") + names[i] + "'";
    throw pybind11::value_error("unknown method '" + name + "'; this build offers " + offered);
}

void RunFilterMethod(const descreen::MethodSettings& method, const BitmapData& source, BitmapData& destination,
                     unsigned threads)
{
    const descreen::BandResult result =
        descreen::DescreenInBands(source, destination, threads, descreen::BandMonitor(), method);
    // The bare reason goes along with the longer text because ThrowFilterFailure compares it
    // whole; with the prefix it would not match.
    if (result.outcome != descreen::BandOutcome::Completed)
        ThrowFilterFailure(result.reason, "the image cannot be descreened: " + result.reason);
}

void ThrowFilterFailure(const std::string& reason, const std::string& text)
{
    if (reason == MEMORY_FAILURE)
        throw OutOfMemory(reason);
    throw std::runtime_error(text);
}
}
