// Sweeps along one row shared by the filter's stages: box sums, maxima and
// "any set" within a radius, luminance, distances and padding. They are
// inline so that the filter's entry functions compile them for their
// instruction set; the sweeps write rows of their own (restrict): bytes may
// alias anything, and without it they would not vectorise.
#ifndef ADAPTIVE_DESCREEN_ROW_SWEEPS_H
#define ADAPTIVE_DESCREEN_ROW_SWEEPS_H

#include "RowRing.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace adaptive
{
// out[x] = sum of values[x - r … x + r], the ends replicated. Small radii
// add shifted copies of the padded row (straight vector sweeps); larger ones
// take differences of the padded row's running sums, whose one serial add a
// column is all that does not vectorise.
const long DIRECT_BOX_RADIUS = 4;
inline void RunningBoxSum(const std::uint16_t* values, std::size_t width, long r, std::int32_t* __restrict out,
                          std::vector<std::uint16_t>& padded, std::vector<std::uint32_t>& running)
{
    const std::size_t pad = static_cast<std::size_t>(r);
    padded.resize(width + 2 * pad);
    std::fill(padded.begin(), padded.begin() + static_cast<std::ptrdiff_t>(pad), values[0]);
    std::copy(values, values + width, padded.begin() + static_cast<std::ptrdiff_t>(pad));
    std::fill(padded.begin() + static_cast<std::ptrdiff_t>(pad + width), padded.end(), values[width - 1]);
    const std::uint16_t* row = padded.data();
    if (r <= DIRECT_BOX_RADIUS)
    {
        for (std::size_t x = 0; x < width; ++x)
            out[x] = row[x];
        for (std::size_t k = 1; k <= 2 * pad; ++k)
            for (std::size_t x = 0; x < width; ++x)
                out[x] += row[x + k];
        return;
    }
    // running[i]: the sum of the padded row's first i values, modulo 2^32
    // on rows of any width: the differences, a box's sum, stay exact.
    running.resize(padded.size() + 1);
    std::uint32_t* sums = running.data();
    std::uint32_t sum = 0;
    sums[0] = 0;
    for (std::size_t i = 0; i < padded.size(); ++i)
    {
        sum += row[i];
        sums[i + 1] = sum;
    }
    const std::uint32_t* __restrict ahead = sums + 2 * pad + 1;
    for (std::size_t x = 0; x < width; ++x)
        out[x] = static_cast<std::int32_t>(ahead[x] - sums[x]);
}

// out[x] = the largest of values[x … x + 2r], values being a row padded by
// r values each side. Windows of 2^k columns are taken from those of
// 2^(k-1), and two of them overlapping cover the 2r + 1 columns; values and
// wider (as long) hold them by turns.
inline void MaxWithin(unsigned char* values, unsigned char* wider, std::size_t width, long r, unsigned char* out)
{
    const std::size_t length = 2 * static_cast<std::size_t>(r) + 1;
    const std::size_t padded = width + length - 1;
    unsigned char* window = values;
    std::size_t span = 1;
    for (; 2 * span <= length; span *= 2)
    {
        for (std::size_t i = 0; i + span < padded; ++i)
            wider[i] = std::max(window[i], window[i + span]);
        std::swap(window, wider);
    }
    for (std::size_t x = 0; x < width; ++x)
        out[x] = std::max(window[x], window[x + length - span]);
}

// out[x]: the largest of rows[row - r … row + r][x - r … x + r], columns
// clamped to the row. The column maxima are padded by r zeros each side
// (the values are never negative, so the padding leaves the clamped
// windows' maxima as they are); padded and scratch: width + 2r each.
inline void LargestAround(RowRing<unsigned char>& rows, long row, long r, std::size_t width, unsigned char* padded,
                   std::vector<unsigned char>& scratch, unsigned char* out)
{
    const std::size_t pad = static_cast<std::size_t>(r);
    unsigned char* column_max = padded + pad;
    std::fill(padded, padded + width + 2 * pad, 0);
    for (long k = row - r; k <= row + r; ++k)
    {
        const unsigned char* values = rows.Row(k);
        for (std::size_t x = 0; x < width; ++x)
            column_max[x] = std::max(column_max[x], values[x]);
    }
    scratch.resize(width + 2 * pad);
    MaxWithin(padded, scratch.data(), width, r, out);
}

// out[x]: whether any of counts[x - r … x + r] (clamped to the row) is set;
// the row is padded with r unset ones.
inline void AnyWithin(const std::uint16_t* counts, std::size_t width, long r, unsigned char* out,
               std::vector<unsigned char>& scratch)
{
    const std::size_t pad = static_cast<std::size_t>(r);
    const std::size_t padded = width + 2 * pad;
    scratch.resize(2 * padded);
    unsigned char* window = scratch.data();
    std::fill(window, window + pad, 0);
    for (std::size_t x = 0; x < width; ++x)
        window[pad + x] = counts[x] != 0;
    std::fill(window + pad + width, window + padded, 0);
    MaxWithin(window, window + padded, width, r, out);
}

// The end pixels of a row of `samples` interleaved samples repeated over
// the pad samples beyond each end, which the row's storage holds.
inline void PadEnds(std::uint16_t* row, std::size_t samples, std::size_t pad, std::size_t channels)
{
    std::uint16_t* before = row - pad;
    // c = k % channels, counted rather than divided for: this runs for every span.
    for (std::size_t k = 0, c = 0; k < pad; ++k, c = c + 1 == channels ? 0 : c + 1)
    {
        before[k] = row[c];
        row[samples + k] = row[samples - channels + c];
    }
}

// Luminance of a row: grey as it is, RGB as (R + 2G + B + 2) / 4. The
// weighted sums of three neighbouring samples are taken at every sample in
// one straight sweep (`sums`, 16 bits), and every third is kept.
inline void LumaOfRow(const unsigned char* pixels, std::size_t width, unsigned channels, unsigned char* luma,
               std::vector<std::uint16_t>& sums)
{
    if (channels == 1)
    {
        std::copy(pixels, pixels + width, luma);
        return;
    }
    const std::size_t count = 3 * width - 2;
    sums.resize(count);
    std::uint16_t* sum = sums.data();
    for (std::size_t n = 0; n < count; ++n)
        sum[n] = static_cast<std::uint16_t>(pixels[n] + 2 * pixels[n + 1] + pixels[n + 2] + 2);
    for (std::size_t x = 0; x < width; ++x)
        luma[x] = static_cast<unsigned char>(sum[3 * x] >> 2);
}

// Whether any of count values is set.
inline bool AnySet(const unsigned char* values, std::size_t count)
{
    unsigned char any = 0;
    for (std::size_t n = 0; n < count; ++n)
        any = static_cast<unsigned char>(any | values[n]);
    return any != 0;
}

// One value per pixel to one per sample of three channels.
template <typename T>
inline void SpreadOverThree(const T* pixels, std::size_t width, T* __restrict samples)
{
    for (std::size_t x = 0; x < width; ++x)
    {
        const T value = pixels[x];
        samples[3 * x] = value;
        samples[3 * x + 1] = value;
        samples[3 * x + 2] = value;
    }
}

inline unsigned char Distance(unsigned char a, unsigned char b)
{
    return a > b ? static_cast<unsigned char>(a - b) : static_cast<unsigned char>(b - a);
}

inline void Distances(std::size_t width, const unsigned char* a, const unsigned char* b, unsigned char* __restrict out)
{
    for (std::size_t x = 0; x < width; ++x)
        out[x] = Distance(a[x], b[x]);
}

// Copies a row into padded[pad … pad + width), its end values repeated pad
// times each side.
inline void PadRow(const unsigned char* row, std::size_t width, std::size_t pad, unsigned char* padded)
{
    std::fill(padded, padded + pad, row[0]);
    std::copy(row, row + width, padded + pad);
    std::fill(padded + pad + width, padded + 2 * pad + width, row[width - 1]);
}
}

#endif
