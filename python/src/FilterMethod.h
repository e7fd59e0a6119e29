// The filter methods the package offers by name, and the one place where a
// method meets the banded engine.
#ifndef PYTHON_FILTER_METHOD_H
#define PYTHON_FILTER_METHOD_H

#include "BandedDescreen.h"
#include "BitmapData.h"

#include <optional>
#include <string>
#include <vector>

namespace pydescreen
{
// The names this build accepts, in the order help texts list them: "spec",
// the built-in filter (the bytes of the plug-in's Descreen command), and
// "adaptive", which measures the screen and removes it, keeping text.
std::vector<std::string> FilterMethodNames();

// The engine's settings for a method by name; lpi, for "adaptive" only, is
// the screen ruling to assume instead of the measured one. Raises ValueError
// for an unknown name or a ruling the method cannot take.
descreen::MethodSettings FilterMethodNamed(const std::string& name, std::optional<long long> lpi);

// Descreens source into destination (same geometry) in up to threads bands.
// Runs without the interpreter lock; throws as ThrowFilterFailure.
void RunFilterMethod(const descreen::MethodSettings& method, const BitmapData& source, BitmapData& destination,
                     unsigned threads);

// The engine's failure: OutOfMemory when memory ran out, std::runtime_error
// with text otherwise.
[[noreturn]] void ThrowFilterFailure(const std::string& reason, const std::string& text);
}

#endif
