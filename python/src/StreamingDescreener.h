// Descreener(width, dpi, channels): an image that arrives in strips of rows,
// through one engine in its strip protocol. Output runs three rows behind
// input; finish() gives the last rows. The rows are the bytes the one-call
// form gives for the whole image, whatever the strip heights.
#ifndef PYTHON_STREAMING_DESCREENER_H
#define PYTHON_STREAMING_DESCREENER_H

#include "ArrayImage.h"
#include "ImageDescreen.h"

#include <pybind11/numpy.h>

#include <cstdint>
#include <mutex>

namespace pydescreen
{
class StreamingDescreener
{
public:
    StreamingDescreener(long long width, long long dpi, long long channels);

    py::array_t<std::uint8_t> Feed(const py::array& rows);
    py::array_t<std::uint8_t> Finish();

    std::uint32_t Width() const { return m_width; }
    std::uint32_t Channels() const { return m_channels; }
    std::uint32_t Dpi() const { return m_dpi; }
    std::uint64_t RowsIn() const { return m_rows_in; }
    std::uint64_t RowsOut() const { return m_rows_out; }
    bool Finished() const { return m_finished; }

private:
    // Runs one Apply call without the interpreter lock and checks that it
    // wrote exactly the rows the protocol promises.
    void Apply(std::uint32_t rows, const unsigned char* source, FilterStage stage, std::uint32_t rows_out,
               unsigned char* destination);

    std::uint32_t m_width;
    std::uint32_t m_channels;
    std::uint32_t m_dpi;
    CImageDescreen m_engine;
    std::uint64_t m_rows_in = 0;
    std::uint64_t m_rows_out = 0;
    bool m_finished = false;
    // One call at a time: a second thread is refused, not raced.
    std::mutex m_busy;
};
}

#endif
