/*
 * Turns a NumPy array into an image the engine can walk. GeometryOf checks type and shape and
 * passes the size to CheckedGeometry, so later 32-bit casts lose nothing. PackedRows then either
 * points at the array's own memory or reserves a copy, which Fill writes, so Fill has to run
 * before Data is read.
 */
#include "ArrayImage.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

namespace pydescreen
{
namespace
{
const long long MAX_DPI = 1000000;
// The engine derives row strides in 32-bit arithmetic of bits.
const std::uint64_t MAX_ROW_BYTES = (std::uint64_t(1) << 29) - 1;
// ImageGeometry holds the height in 32 bits; a greater one would be cut short by the cast.
const std::uint64_t MAX_ROWS = std::numeric_limits<std::uint32_t>::max();

// Words a shape as Python prints a tuple: (4, 5) for two axes, (7,) with its comma for one.
std::string ShapeText(const py::array& array)
{
    std::string text = "(";
    for (py::ssize_t axis = 0; axis < array.ndim(); ++axis)
        text += (axis ? ", " : "") + std::to_string(array.shape(axis));
    return text + (array.ndim() == 1 ? ",)" : ")");
}

// Strides count bytes: an RGB array 100 pixels wide is packed with strides 300, 3 and 1.
bool IsPacked(const py::array& array, const ImageGeometry& geometry)
{
    const py::ssize_t channels = geometry.channels;
    if (array.strides(1) != channels || (channels == 3 && array.strides(2) != 1))
        return false;
    // With a single row no step to a next row is taken, so its stride may be anything.
    return geometry.height <= 1 || array.strides(0) == static_cast<py::ssize_t>(geometry.RowBytes());
}
}

ImageGeometry GeometryOf(const py::array& array, const char* what)
{
    const py::dtype dtype = array.dtype();
    // Both tests are needed: the kind alone would admit uint16, the item size alone int8 and bool.
    if (dtype.kind() != 'u' || dtype.itemsize() != 1)
        throw py::value_error(std::string(what) + " must be a uint8 array, not " +
                              py::str(static_cast<const py::object&>(dtype)).cast<std::string>());
    const bool grey = array.ndim() == 2;
    // The third axis is read after ndim is known to be 3, since shape() throws for an axis that
    // does not exist.
    const bool rgb = array.ndim() == 3 && array.shape(2) == 3;
    if (!grey && !rgb)
        throw py::value_error(std::string(what) + " must have the shape (height, width) for grey or (height, width, 3) "
                              "for RGB, not " + ShapeText(array));
    return CheckedGeometry(static_cast<std::uint64_t>(array.shape(0)), static_cast<std::uint64_t>(array.shape(1)),
                           grey ? 1 : 3);
}

ImageGeometry CheckedGeometry(std::uint64_t height, std::uint64_t width, std::uint32_t channels)
{
    if (height > MAX_ROWS)
        throw py::value_error("an image of " + std::to_string(height) + " rows is too large for the engine (at most " +
                              std::to_string(MAX_ROWS) + ")");
    // Dividing the limit avoids a product that could overflow; for RGB it allows 536870911 / 3 =
    // 178956970 pixels. Channels must not be 0.
    if (width > MAX_ROW_BYTES / channels)
        throw py::value_error("rows of " + std::to_string(width) + " pixels are too large for the engine (at most " +
                              std::to_string(MAX_ROW_BYTES) + " bytes)");
    return {static_cast<std::uint32_t>(height), static_cast<std::uint32_t>(width), channels};
}

std::uint32_t CheckedDpi(long long dpi)
{
    if (dpi < 1 || dpi > MAX_DPI)
        throw py::value_error("the resolution must be 1 to " + std::to_string(MAX_DPI) + " dpi, not " +
                              std::to_string(dpi));
    return static_cast<std::uint32_t>(dpi);
}

unsigned CheckedThreads(long long threads)
{
    if (threads < 0)
        throw py::value_error("threads must be 0 (every core) or more, not " + std::to_string(threads));
    // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of 1.
    if (threads == 0)
        return std::max(1u, std::thread::hardware_concurrency());
    // Capped before narrowing: 4294967296 would otherwise wrap to 0 threads.
    return static_cast<unsigned>(std::min<long long>(threads, MAX_ROWS));
}

py::array_t<std::uint8_t> NewImageArray(const ImageGeometry& geometry)
{
    if (geometry.channels == 3)
        return py::array_t<std::uint8_t>({static_cast<py::ssize_t>(geometry.height),
                                          static_cast<py::ssize_t>(geometry.width), py::ssize_t(3)});
    return py::array_t<std::uint8_t>({static_cast<py::ssize_t>(geometry.height),
                                      static_cast<py::ssize_t>(geometry.width)});
}

// Keeps a reference to the array, so m_data stays valid as long as this object. A needed copy is
// allocated here because that takes the interpreter lock; its contents are undefined until Fill.
PackedRows::PackedRows(const py::array& array, const ImageGeometry& geometry)
    : m_array(array), m_geometry(geometry), m_data(static_cast<const unsigned char*>(array.data()))
{
    if (!IsPacked(array, geometry))
    {
        m_copy = NewImageArray(geometry);
        m_copied = true;
        m_data = m_copy.data();
    }
}

void PackedRows::Fill()
{
    if (!m_copied)
        return;
    // Strides may be negative or zero: every element is reached from the
    // array's first one.
    const unsigned char* origin = static_cast<const unsigned char*>(m_array.data());
    const py::ssize_t row_step = m_array.strides(0);
    const py::ssize_t pixel_step = m_array.strides(1);
    const py::ssize_t channel_step = m_geometry.channels == 3 ? m_array.strides(2) : 0;
    const std::size_t row_bytes = m_geometry.RowBytes();
    unsigned char* target = m_copy.mutable_data();
    // Pixels within a row can be packed even if the rows are not, as in a crop or a vertical flip;
    // such rows are copied whole.
    const bool rows_packed = pixel_step == static_cast<py::ssize_t>(m_geometry.channels) &&
                             (m_geometry.channels == 1 || channel_step == 1);
    for (std::uint32_t y = 0; y < m_geometry.height; ++y, target += row_bytes)
    {
        // For a flipped grey array 100 wide the row step is -100, so row 2 starts 200 bytes before
        // the origin.
        const unsigned char* row = origin + static_cast<py::ssize_t>(y) * row_step;
        if (rows_packed)
        {
            std::memcpy(target, row, row_bytes);
            continue;
        }
        unsigned char* out = target;
        for (std::uint32_t x = 0; x < m_geometry.width; ++x)
        {
            const unsigned char* pixel = row + static_cast<py::ssize_t>(x) * pixel_step;
            for (std::uint32_t c = 0; c < m_geometry.channels; ++c)
                *out++ = pixel[static_cast<py::ssize_t>(c) * channel_step];
        }
    }
}
}
