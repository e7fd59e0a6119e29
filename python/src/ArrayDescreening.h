// descreen(array, dpi, method, threads): one whole image from NumPy to NumPy.
#ifndef PYTHON_ARRAY_DESCREENING_H
#define PYTHON_ARRAY_DESCREENING_H

#include <pybind11/numpy.h>

#include <cstdint>
#include <string>

namespace pydescreen
{
pybind11::array_t<std::uint8_t> DescreenArray(const pybind11::array& image, long long dpi, const std::string& method,
                                              long long threads);
}

#endif
