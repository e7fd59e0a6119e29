// A ring of rows of 0 / 1 flags, eight rows to a byte: the flat blocks are
// read a hundred rows and more behind the row they are found at, the
// screened cores and the closing's masks tens of rows, and a byte a flag
// would make them the largest of an engine's rings (the tool runs as many
// engines as their memory allows).
// Row r lies in bit (r mod rows) % 8 of plane (r mod rows) / 8, so every
// pixel of a row shares one shift and the sweeps over a row stay straight.
#ifndef ADAPTIVE_DESCREEN_FLAG_RING_H
#define ADAPTIVE_DESCREEN_FLAG_RING_H

#include <cstddef>
#include <vector>

namespace adaptive
{
class FlagRing
{
public:
    // Storage grows to the largest shape asked for and is kept.
    void Reset(std::size_t width, long rows)
    {
        m_width = width;
        m_rows = rows;
        const std::size_t planes = (static_cast<std::size_t>(rows) + 7) / 8;
        if (m_planes.size() < width * planes)
            m_planes.resize(width * planes);
    }

    // Stores a row of 0 / 1 bytes.
    void Put(long row, const unsigned char* __restrict flags)
    {
        const long slot = Slot(row);
        const unsigned bit = static_cast<unsigned>(slot % 8);
        const unsigned char set = static_cast<unsigned char>(1u << bit);
        const unsigned char keep = static_cast<unsigned char>(~set);
        const std::size_t width = m_width; // a byte store could alias a member
        unsigned char* __restrict plane = m_planes.data() + static_cast<std::size_t>(slot / 8) * width;
        // 0 - flag is all ones for a set flag: byte lanes need no shift.
        for (std::size_t x = 0; x < width; ++x)
            plane[x] = static_cast<unsigned char>((plane[x] & keep) | (static_cast<unsigned char>(0 - flags[x]) & set));
    }

    // The plane that holds a row; the row is bit `Bit(row)` of its bytes.
    const unsigned char* Plane(long row) const
    {
        return m_planes.data() + static_cast<std::size_t>(Slot(row) / 8) * m_width;
    }
    unsigned Bit(long row) const { return static_cast<unsigned>(Slot(row) % 8); }

    std::size_t Bytes() const { return m_planes.capacity(); }

private:
    long Slot(long row) const
    {
        const long slot = row % m_rows;
        return slot < 0 ? slot + m_rows : slot;
    }

    std::vector<unsigned char> m_planes;
    std::size_t m_width = 0;
    long m_rows = 1;
};
}

#endif
