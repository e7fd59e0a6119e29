// descreen(array, dpi, method, lpi, threads): one whole image from NumPy to NumPy.
#ifndef PYTHON_ARRAY_DESCREENING_H
#define PYTHON_ARRAY_DESCREENING_H

#include <pybind11/numpy.h>

#include <cstdint>
#include <optional>
#include <string>

namespace pydescreen
{
pybind11::array_t<std::uint8_t> DescreenArray(const pybind11::array& image, long long dpi, const std::string& method,
                                              std::optional<long long> lpi, long long threads);
}

#endif
