// The filter methods the package offers by name, and the one place where a
// method meets the banded engine.
#ifndef PYTHON_FILTER_METHOD_H
#define PYTHON_FILTER_METHOD_H

#include "BandedDescreen.h"
#include "BitmapData.h"

#include <string>
#include <vector>

namespace pydescreen
{
enum class FilterMethod
{
    Standard // "spec": the built-in filter, the bytes of the plug-in's Descreen command
};

// The names this build accepts, in the order help texts list them.
std::vector<std::string> FilterMethodNames();

// Raises ValueError for a name this build has no method for.
FilterMethod FilterMethodNamed(const std::string& name);

// Descreens source into destination (same geometry) in up to threads bands.
// Runs without the interpreter lock; throws OutOfMemory or
// std::runtime_error when the engine fails.
void RunFilterMethod(FilterMethod method, const BitmapData& source, BitmapData& destination, unsigned threads);
}

#endif
