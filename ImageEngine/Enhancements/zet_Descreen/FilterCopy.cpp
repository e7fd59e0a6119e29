/*
 * Checks that a bitmap's stored stride equals the one the engine derives, and makes heap copies
 * whose failure is reported as null instead of an exception.
 */
#include "FilterCopy.h"

#include "EngineBuffers.h"

#include <cstdint>
#include <limits>

bool FitsEngineRowLayout(const BitmapData& record)
{
    if (record.height == 0)
        return true;
    if (record.pixels == nullptr)
        return false;
    const std::uint32_t bpp = record.BitsPerPixel();
    // Widened before multiplying, so an oversized row is caught below instead of wrapping.
    const std::uint64_t row_bits = static_cast<std::uint64_t>(record.width) * bpp;
    // The engine measures rows in 32-bit arithmetic.
    if (row_bits > std::numeric_limits<std::uint32_t>::max() || record.stride < (row_bits >> 3))
        return false;
    return rowStride(record.width, bpp, record.Padding()) == record.stride;
}

BitmapData* MakeFilterCopy(const BitmapData& source) noexcept
{
    try
    {
        return new BitmapData(source);
    }
    catch (...)
    {
        return nullptr;
    }
}
