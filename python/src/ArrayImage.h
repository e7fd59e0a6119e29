// NumPy arrays as images: uint8 arrays of shape (H, W) for grey or
// (H, W, 3) for RGB, with any strides, checked against what the engine
// can walk and brought into packed rows.
#ifndef PYTHON_ARRAY_IMAGE_H
#define PYTHON_ARRAY_IMAGE_H

#include <pybind11/numpy.h>

#include <cstddef>
#include <cstdint>

namespace pydescreen
{
namespace py = pybind11;

struct ImageGeometry
{
    std::uint32_t height;
    std::uint32_t width;
    std::uint32_t channels; // 1 grey, 3 RGB

    std::size_t RowBytes() const { return static_cast<std::size_t>(width) * channels; }
    std::size_t Bytes() const { return RowBytes() * height; }
    bool Empty() const { return height == 0 || width == 0; }
};

// Raises ValueError for another dtype, another shape or a size the engine
// cannot take; what names the argument in the message.
ImageGeometry GeometryOf(const py::array& array, const char* what);
// Raises ValueError for a size the engine cannot take.
ImageGeometry CheckedGeometry(std::uint64_t height, std::uint64_t width, std::uint32_t channels);

// Raises ValueError outside 1 ... 1000000 dpi, as the descreen tool does.
std::uint32_t CheckedDpi(long long dpi);
// 0 means every core; raises ValueError when negative.
unsigned CheckedThreads(long long threads);

// A new C-ordered array of that geometry (MemoryError when it cannot be had).
py::array_t<std::uint8_t> NewImageArray(const ImageGeometry& geometry);

// The pixels of an array in packed rows: the array's own memory when it is
// laid out so, otherwise a copy made by Fill. Construct with the interpreter
// lock held; Fill and Data need not hold it.
class PackedRows
{
public:
    PackedRows(const py::array& array, const ImageGeometry& geometry);
    void Fill();
    const unsigned char* Data() const { return m_data; }

private:
    py::array m_array;
    ImageGeometry m_geometry;
    bool m_copied = false;
    py::array_t<std::uint8_t> m_copy;
    const unsigned char* m_data;
};
}

#endif
