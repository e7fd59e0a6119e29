// The smoothing of rows by two boxes of n = 2h + 1 pixels (a triangle
// 2n - 1 pixels wide) down and across, by running sums, so that its cost does
// not grow with n: the widest smoothing of flat areas.
//
// Down, the sums move one row at a time: C1, a box of rows, at the rows h
// below and h above the written one, and C2, the box of C1 around the
// written row, which moves by the difference of C1 entering and leaving it.
// C2 / n^2, rounded, is the row smoothed down; across, prefix sums of it give
// the two boxes over the spans asked for only. Every sum is an exact integer;
// the two divisions are of integers below 2^24 in floats, whose quotient,
// rounded to nearest, lies at least 1 / n^2 from the next integer, so its
// truncation is exact. The rows beyond the image are the caller's, as are the
// row's end pixels standing for those beyond them.
//
// The functions are inline so that each instruction set's loops of the
// caller compile them as their own.
#ifndef ADAPTIVE_DESCREEN_TRIANGLE_SMOOTHING_H
#define ADAPTIVE_DESCREEN_TRIANGLE_SMOOTHING_H

#include "RowSweeps.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace adaptive
{
class TriangleSmoothing
{
public:
    // Boxes of 2 half + 1 pixels (half up to 127, so that n^2 bytes stay
    // below 2^24) over rows of `samples` interleaved samples of `channels`
    // channels, 1 or 3.
    void Prepare(int half, std::size_t samples, unsigned channels)
    {
        m_half = half;
        m_samples = samples;
        m_channels = channels;
        const std::size_t pad = Pad();
        m_ahead.resize(samples);
        m_behind.resize(samples);
        m_sums.resize(samples);
        m_down.resize(samples + 2 * pad);
        m_prefix.resize(samples + 2 * pad + channels);
        m_boxes.resize(samples + 2 * pad);
    }

    // How far from the written row the rows read lie.
    int Reach() const { return 2 * m_half + 1; }

    // The sums down for the written row `row`: from the rows `Reach()` around
    // it where `start`, else moved from those of the row above.
    template <typename RowOf>
    void Down(long row, bool start, const RowOf& row_of)
    {
        const long h = m_half;
        const std::size_t n = m_samples;
        std::uint16_t* __restrict ahead = m_ahead.data();
        std::uint16_t* __restrict behind = m_behind.data();
        std::uint32_t* __restrict sums = m_sums.data();
        if (start)
        {
            // C2 as the sum of C1 at row - h … row + h, C1 moved down one
            // row at a time; C1 ahead is the last of them.
            std::fill(sums, sums + n, 0u);
            BoxOfRows(row - h, row_of, behind);
            for (long y = row - h;; ++y)
            {
                for (std::size_t s = 0; s < n; ++s)
                    sums[s] += behind[s];
                if (y == row + h)
                    break;
                Slide(behind, row_of(y + h + 1), row_of(y - h));
            }
            std::copy(behind, behind + n, ahead);
            BoxOfRows(row - h, row_of, behind);
        }
        else
        {
            // C2(row) = C2(row - 1) + C1(row + h) - C1(row - h - 1), C1
            // ahead moved to row + h first and C1 behind to row - h after.
            Slide(ahead, row_of(row + 2 * h), row_of(row - 1));
            for (std::size_t s = 0; s < n; ++s)
                sums[s] = sums[s] + ahead[s] - behind[s];
            Slide(behind, row_of(row), row_of(row - 2 * h - 1));
        }
        // The row smoothed down, its end pixels repeated beyond it.
        const std::int32_t area = Area();
        const std::size_t pad = Pad();
        std::uint16_t* __restrict down = m_down.data() + pad;
        for (std::size_t s = 0; s < n; ++s)
            down[s] = static_cast<std::uint16_t>(Quotient(static_cast<std::int32_t>(sums[s]), area));
        PadEnds(down, n, pad, m_channels);
    }

    // The samples [begin, end) of the row smoothed down and across, whole
    // pixels.
    void Across(std::size_t begin, std::size_t end, unsigned char* __restrict smoothed)
    {
        const std::size_t c = m_channels;
        const std::size_t box = static_cast<std::size_t>(m_half) * c;
        // Padded positions: sample s lies at s + pad; the second box reads
        // the first's `box` either side, the first the row's as far again.
        const std::size_t pad = Pad();
        const std::size_t first = begin + pad - 2 * box;
        const std::size_t last = end + pad + 2 * box;
        PrefixSums(m_down.data(), first, last);
        BoxSums(m_prefix.data(), first + box, last - box, box, m_boxes.data());
        PrefixSums(m_boxes.data(), first + box, last - box);
        Rounded(m_prefix.data(), begin, end, box, smoothed);
    }

    std::size_t Bytes() const
    {
        return (m_ahead.capacity() + m_behind.capacity() + m_down.capacity()) * sizeof(std::uint16_t) +
               (m_sums.capacity() + m_prefix.capacity() + m_boxes.capacity()) * sizeof(std::uint32_t);
    }

private:
    std::size_t Pad() const { return (2 * static_cast<std::size_t>(m_half) + 1) * m_channels; }
    std::int32_t Area() const { return (2 * m_half + 1) * (2 * m_half + 1); }

    // sum / area rounded, sum below 2^24 (exact, as above).
    static std::int32_t Quotient(std::int32_t sum, std::int32_t area)
    {
        return static_cast<std::int32_t>(static_cast<float>(sum + area / 2) / static_cast<float>(area));
    }

    // out[p] = the box of `box` samples either side of p, from the prefix sums.
    void BoxSums(const std::uint32_t* __restrict prefix, std::size_t from, std::size_t to, std::size_t box,
                 std::uint32_t* __restrict out) const
    {
        const std::size_t c = m_channels;
        for (std::size_t p = from; p < to; ++p)
            out[p] = prefix[p + box + c] - prefix[p - box];
    }

    // out[s] = the box around the padded position s + pad, / n^2 and
    // rounded; below 2^24, so that the conversions are exact and vectorise
    // as signed.
    void Rounded(const std::uint32_t* __restrict prefix, std::size_t begin, std::size_t end, std::size_t box,
                 unsigned char* __restrict out) const
    {
        const std::size_t c = m_channels;
        const std::uint32_t* __restrict after = prefix + Pad() + box + c;
        const std::uint32_t* __restrict before = prefix + Pad() - box;
        const std::int32_t area = Area();
        for (std::size_t s = begin; s < end; ++s)
            out[s] = static_cast<unsigned char>(Quotient(static_cast<std::int32_t>(after[s] - before[s]), area));
    }

    template <typename RowOf>
    void BoxOfRows(long centre, const RowOf& row_of, std::uint16_t* __restrict box) const
    {
        std::fill(box, box + m_samples, std::uint16_t{0});
        for (long y = centre - m_half; y <= centre + m_half; ++y)
        {
            const unsigned char* values = row_of(y);
            for (std::size_t s = 0; s < m_samples; ++s)
                box[s] = static_cast<std::uint16_t>(box[s] + values[s]);
        }
    }

    // C1 one row down: `entering` is its new last row, `leaving` its old first.
    void Slide(std::uint16_t* __restrict box, const unsigned char* entering, const unsigned char* leaving) const
    {
        for (std::size_t s = 0; s < m_samples; ++s)
            box[s] = static_cast<std::uint16_t>(box[s] + entering[s] - leaving[s]);
    }

    // m_prefix[p + c] = the sum of values[q] for q = p, p - c, … down to
    // `first` (one chain per channel): m_prefix[p + c] - m_prefix[p - k c]
    // sums the k + 1 of them ending at p. Sums wrap at 2^32 and their
    // differences stay exact. The chains' sums stay in registers: through
    // memory, each step would wait for the store before it.
    template <typename T>
    void PrefixSums(const T* __restrict values, std::size_t first, std::size_t last)
    {
        std::uint32_t* __restrict prefix = m_prefix.data();
        if (m_channels == 1)
        {
            std::uint32_t sum = 0;
            prefix[first] = 0;
            for (std::size_t p = first; p < last; ++p)
            {
                sum += values[p];
                prefix[p + 1] = sum;
            }
            return;
        }
        std::uint32_t sums[3] = {0, 0, 0};
        for (std::size_t k = 0; k < 3; ++k)
            prefix[first + k] = 0;
        for (std::size_t p = first; p < last; p += 3)
            for (std::size_t k = 0; k < 3; ++k)
            {
                sums[k] += values[p + k];
                prefix[p + 3 + k] = sums[k];
            }
    }

    int m_half = 0;
    std::size_t m_samples = 0;
    std::size_t m_channels = 1;
    std::vector<std::uint16_t> m_ahead, m_behind; // C1 at row + h and row - h
    std::vector<std::uint32_t> m_sums;            // C2 at the written row
    std::vector<std::uint16_t> m_down;            // the row smoothed down, padded
    std::vector<std::uint32_t> m_prefix, m_boxes;
};
}

#endif
