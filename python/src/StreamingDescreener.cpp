/*
 * Turns strips of rows into descreened strips through one engine, with numpy arrays on both sides.
 * A feed checks the strip, works out how many rows the engine now owes, allocates exactly that
 * many and lets the engine write into them; finishing collects the rows still held back. The
 * running row counts link the calls, and the finished flag, set by finishing or by an engine
 * failure, ends the image for good.
 */
#include "StreamingDescreener.h"

#include <stdexcept>
#include <string>

namespace pydescreen
{
namespace
{
// Output lags input by this many rows.
const std::uint32_t ENGINE_DELAY = 3;
const unsigned long APPLY_FAILED = 0xFFFFFFFFul;

// Total over the whole image, not per strip: strips of 2 and then 4 rows give totals of 0 and then
// 3.
std::uint64_t RowsOutAfter(std::uint64_t rows_in)
{
    return rows_in > ENGINE_DELAY ? rows_in - ENGINE_DELAY : 0;
}

std::unique_lock<std::mutex> ClaimEngine(std::mutex& busy)
{
    // Waiting here could deadlock: the caller holds the interpreter lock, which the thread inside
    // the engine needs back before it can let go of the mutex.
    std::unique_lock<std::mutex> lock(busy, std::try_to_lock);
    if (!lock.owns_lock())
        throw std::runtime_error("this Descreener is already in use by another thread");
    return lock;
}

py::array_t<std::uint8_t> NoRows(std::uint32_t width, std::uint32_t channels)
{
    return NewImageArray({0, width, channels});
}
}

StreamingDescreener::StreamingDescreener(long long width, long long dpi, long long channels)
    : m_width(0), m_channels(0), m_dpi(CheckedDpi(dpi))
{
    // Both range checks run on the signed 64-bit values, before the casts below could wrap a
    // negative or huge number into a plausible one.
    if (channels != 1 && channels != 3)
        throw py::value_error("channels must be 1 (grey) or 3 (RGB), not " + std::to_string(channels));
    if (width < 1)
        throw py::value_error("the width must be at least 1 pixel, not " + std::to_string(width));
    const ImageGeometry geometry =
        CheckedGeometry(0, static_cast<std::uint64_t>(width), static_cast<std::uint32_t>(channels));
    m_width = geometry.width;
    m_channels = geometry.channels;
    // Packed rows: no padding at the end of a row.
    m_engine.Create(m_dpi, 1);
}

py::array_t<std::uint8_t> StreamingDescreener::Feed(const py::array& rows)
{
    const std::unique_lock<std::mutex> claim = ClaimEngine(m_busy);
    if (m_finished)
        throw py::value_error("the image is finished; start the next one with a new Descreener");
    const ImageGeometry geometry = GeometryOf(rows, "the rows");
    if (geometry.width != m_width || geometry.channels != m_channels)
        throw py::value_error("the rows must be " + std::to_string(m_width) + " pixels wide with " +
                              std::to_string(m_channels) + " channel(s), not " + std::to_string(geometry.width) +
                              " with " + std::to_string(geometry.channels));
    // Returns before the engine is called, so the first strip that has rows is still sent as
    // FIRST_STRIP.
    if (geometry.height == 0)
        return NoRows(m_width, m_channels);
    // The new total less what was already returned: with 2 rows fed before and 4 now, 3 - 0 = 3
    // rows.
    const std::uint32_t rows_out = static_cast<std::uint32_t>(RowsOutAfter(m_rows_in + geometry.height) - m_rows_out);
    py::array_t<std::uint8_t> result = NewImageArray({rows_out, m_width, m_channels});
    PackedRows source(rows, geometry);
    {
        py::gil_scoped_release unlocked;
        source.Fill();
    }
    Apply(geometry.height, source.Data(), m_rows_in == 0 ? FIRST_STRIP : MIDDLE_STRIP, rows_out,
          result.mutable_data());
    // Counted only once Apply has succeeded, since it throws on failure.
    m_rows_in += geometry.height;
    return result;
}

py::array_t<std::uint8_t> StreamingDescreener::Finish()
{
    const std::unique_lock<std::mutex> claim = ClaimEngine(m_busy);
    if (m_finished)
        throw py::value_error("the image is finished; start the next one with a new Descreener");
    m_finished = true;
    if (m_rows_in == 0)
        return NoRows(m_width, m_channels);
    // All that is still owed, at most ENGINE_DELAY rows: 6 fed and 3 returned leave 3.
    const std::uint32_t rows_out = static_cast<std::uint32_t>(m_rows_in - m_rows_out);
    py::array_t<std::uint8_t> result = NewImageArray({rows_out, m_width, m_channels});
    Apply(0, nullptr, LAST_STRIP, rows_out, result.mutable_data());
    return result;
}

void StreamingDescreener::Apply(std::uint32_t rows, const unsigned char* source, FilterStage stage,
                                std::uint32_t rows_out, unsigned char* destination)
{
    const unsigned bpp = m_channels * 8;
    unsigned long written;
    {
        py::gil_scoped_release unlocked;
        written = m_engine.Apply(m_width, rows, bpp, source, stage, destination);
    }
    if (written == APPLY_FAILED || written != static_cast<unsigned long>(rows_out) * m_width * m_channels)
    {
        // After a failure the engine's position in the image is unknown, so further calls are
        // refused.
        m_finished = true;
        throw std::runtime_error("the engine refused the rows");
    }
    m_rows_out += rows_out;
}
}
