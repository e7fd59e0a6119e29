#ifndef ADAPTIVE_DESCREEN_COLUMN_WINDOW_H
#define ADAPTIVE_DESCREEN_COLUMN_WINDOW_H

#include "FlagRing.h"
#include "RowRing.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace adaptive
{
// Column sums of 8-bit rows over a window of rows, moved down one row at a
// time; 16 bits hold the sums of up to 257 rows. Inline, as the row sweeps
// are, so that the filter's entry functions compile it for their set.
class ColumnWindow
{
public:
    void Clear(std::size_t width)
    {
        m_sums.assign(width, 0);
    }
    void Add(const unsigned char* row)
    {
        for (std::size_t x = 0; x < m_sums.size(); ++x)
            m_sums[x] = static_cast<std::uint16_t>(m_sums[x] + row[x]);
    }
    // Down one row: entering is the new bottom row, leaving the old top row.
    void Move(const unsigned char* entering, const unsigned char* leaving)
    {
        for (std::size_t x = 0; x < m_sums.size(); ++x)
            m_sums[x] = static_cast<std::uint16_t>(m_sums[x] + entering[x] - leaving[x]);
    }
    // The window of rows [row - reach, row + reach] of a ring: summed afresh
    // where a band's stage starts, else moved down from the row above.
    void Slide(RowRing<unsigned char>& rows, long row, long reach, bool start, std::size_t width)
    {
        if (!start)
        {
            Move(rows.Row(row + reach), rows.Row(row - reach - 1));
            return;
        }
        Clear(width);
        for (long r = row - reach; r <= row + reach; ++r)
            Add(rows.Row(r));
    }
    // The same over a ring of flags: the window counts the flags set.
    void Slide(const FlagRing& flags, long row, long reach, bool start, std::size_t width)
    {
        if (!start)
        {
            MoveFlags(flags.Plane(row + reach), flags.Bit(row + reach), flags.Plane(row - reach - 1),
                      flags.Bit(row - reach - 1));
            return;
        }
        Clear(width);
        for (long r = row - reach; r <= row + reach; ++r)
            AddFlags(flags.Plane(r), flags.Bit(r));
    }
    const std::uint16_t* Sums() const { return m_sums.data(); }
    std::size_t Bytes() const { return m_sums.capacity() * sizeof(std::uint16_t); }

private:
    // Add and Move over rows of flags held as one bit of each byte. The sums
    // are a local restrict pointer: the planes are bytes, which may alias.
    // The bits are tested with a mask, which byte lanes do without shifts.
    void AddFlags(const unsigned char* __restrict plane, unsigned bit)
    {
        std::uint16_t* __restrict sums = m_sums.data();
        const std::size_t n = m_sums.size();
        const unsigned char mask = static_cast<unsigned char>(1u << bit);
        for (std::size_t x = 0; x < n; ++x)
            sums[x] = static_cast<std::uint16_t>(sums[x] + ((plane[x] & mask) != 0));
    }
    void MoveFlags(const unsigned char* __restrict entering, unsigned in, const unsigned char* __restrict leaving,
                   unsigned out)
    {
        std::uint16_t* __restrict sums = m_sums.data();
        const std::size_t n = m_sums.size();
        const unsigned char in_mask = static_cast<unsigned char>(1u << in);
        const unsigned char out_mask = static_cast<unsigned char>(1u << out);
        for (std::size_t x = 0; x < n; ++x)
        {
            // -1, 0 or 1 in a byte lane, widened once.
            const signed char change =
                static_cast<signed char>(((entering[x] & in_mask) != 0) - ((leaving[x] & out_mask) != 0));
            sums[x] = static_cast<std::uint16_t>(sums[x] + change);
        }
    }

    std::vector<std::uint16_t> m_sums;
};
}

#endif
