// A ring of equally long rows addressed by their row number: a stage keeps
// only the rows its consumers still read, so its memory is O(width) however
// tall the band.
#ifndef ADAPTIVE_DESCREEN_ROW_RING_H
#define ADAPTIVE_DESCREEN_ROW_RING_H

#include <cstddef>
#include <vector>

namespace adaptive
{
template <typename T>
class RowRing
{
public:
    // Storage grows to the largest shape asked for and is kept.
    void Reset(std::size_t length, long rows)
    {
        m_length = length;
        m_rows = rows;
        if (m_data.size() < length * static_cast<std::size_t>(rows))
            m_data.resize(length * static_cast<std::size_t>(rows));
    }

    T* Row(long row)
    {
        long slot = row % m_rows;
        if (slot < 0)
            slot += m_rows;
        return m_data.data() + static_cast<std::size_t>(slot) * m_length;
    }

    std::size_t Bytes() const { return m_data.capacity() * sizeof(T); }

private:
    std::vector<T> m_data;
    std::size_t m_length = 0;
    long m_rows = 1;
};
}

#endif
