/*
 * Descreens one whole array into a new one of the same shape, with arguments checked and arrays
 * allocated under the interpreter lock.
 */
#include "ArrayDescreening.h"

#include "ArrayImage.h"
#include "BorrowedBitmap.h"
#include "FilterMethod.h"

namespace pydescreen
{
py::array_t<std::uint8_t> DescreenArray(const py::array& image, long long dpi, const std::string& method,
                                        std::optional<long long> lpi, long long threads)
{
    const descreen::MethodSettings filter = FilterMethodNamed(method, lpi);
    const std::uint32_t resolution = CheckedDpi(dpi);
    const unsigned thread_count = CheckedThreads(threads);
    const ImageGeometry geometry = GeometryOf(image, "the image");
    py::array_t<std::uint8_t> result = NewImageArray(geometry);
    // Without rows or columns, as in shape (0, 5), the new array is already the answer; the checks
    // above still raise first.
    if (geometry.Empty())
        return result;
    PackedRows source_rows(image, geometry);
    // Taken while the lock is held, so the filter can write into the returned array through a
    // plain pointer.
    unsigned char* result_pixels = result.mutable_data();
    {
        py::gil_scoped_release unlocked;
        source_rows.Fill();
        // The engine only reads the source record's pixels.
        BorrowedBitmap source(const_cast<unsigned char*>(source_rows.Data()), geometry, resolution);
        BorrowedBitmap destination(result_pixels, geometry, resolution);
        RunFilterMethod(filter, source.Record(), destination.Record(), thread_count);
    }
    return result;
}
}
