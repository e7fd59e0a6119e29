#include "PatchFft.h"

#include "InstructionSet.h"

#include <algorithm>
#include <cmath>

namespace adaptive
{
namespace
{
const double PI = 3.14159265358979323846;
// The rows of this many pairs are copied into and out of the lanes at a time.
const unsigned SPLIT_BLOCK = 16;

// The butterflies of two levels on four rows of lanes: (a, b) and (c, d)
// with the first level's twiddle w1, then (a, c) with the second's w2 and
// (b, d) with its w3. The rows are the callee's own (restrict), so that the
// sweep vectorises without checks of overlap.
struct Twiddles
{
    float w1r, w1i, w2r, w2i, w3r, w3i;
};

inline void TwoLevels(std::size_t lanes, const Twiddles& w, float* __restrict re_a, float* __restrict im_a,
                      float* __restrict re_b, float* __restrict im_b, float* __restrict re_c,
                      float* __restrict im_c, float* __restrict re_d, float* __restrict im_d)
{
    const float w1r = w.w1r, w1i = w.w1i, w2r = w.w2r, w2i = w.w2i, w3r = w.w3r, w3i = w.w3i;
    for (std::size_t l = 0; l < lanes; ++l)
    {
        const float ar = re_a[l], ai = im_a[l], br = re_b[l], bi = im_b[l];
        const float cr = re_c[l], ci = im_c[l], dr = re_d[l], di = im_d[l];
        // The first level: (a, b) and (c, d).
        const float t1r = br * w1r - bi * w1i, t1i = br * w1i + bi * w1r;
        const float t2r = dr * w1r - di * w1i, t2i = dr * w1i + di * w1r;
        const float a1r = ar + t1r, a1i = ai + t1i, b1r = ar - t1r, b1i = ai - t1i;
        const float c1r = cr + t2r, c1i = ci + t2i, d1r = cr - t2r, d1i = ci - t2i;
        // The second: (a, c) and (b, d).
        const float t3r = c1r * w2r - c1i * w2i, t3i = c1r * w2i + c1i * w2r;
        const float t4r = d1r * w3r - d1i * w3i, t4i = d1r * w3i + d1i * w3r;
        re_a[l] = a1r + t3r;
        im_a[l] = a1i + t3i;
        re_c[l] = a1r - t3r;
        im_c[l] = a1i - t3i;
        re_b[l] = b1r + t4r;
        im_b[l] = b1i + t4i;
        re_d[l] = b1r - t4r;
        im_d[l] = b1i - t4i;
    }
}
}

PatchFft::PatchFft(unsigned size)
    : m_size(size), m_reversed(size), m_window(size), m_re(static_cast<std::size_t>(size) * (size / 2 + 1)),
      m_im(m_re.size()), m_row_re(static_cast<std::size_t>(size) * (size / 2)), m_row_im(m_row_re.size())
{
    unsigned levels = 0;
    while ((1u << levels) < size)
        ++levels;
    for (unsigned i = 0; i < size; ++i)
    {
        unsigned r = 0;
        for (unsigned bit = 0; bit < levels; ++bit)
            r |= ((i >> bit) & 1u) << (levels - 1 - bit);
        m_reversed[i] = r;
        m_window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * PI * (i + 0.5) / size));
    }
    for (unsigned half = 1, twiddle_step = size / 2; half < size; half *= 2, twiddle_step /= 2)
        for (unsigned k = 0; k < half; ++k)
        {
            m_cos.push_back(static_cast<float>(std::cos(2.0 * PI * (k * twiddle_step) / size)));
            m_sin.push_back(static_cast<float>(-std::sin(2.0 * PI * (k * twiddle_step) / size)));
        }
}

void PatchFft::Transform(float* re, float* im, std::size_t lanes) const
{
    // Two levels at a time where they can be: each element meets the same
    // butterflies with the same twiddles as level by level, in one sweep.
    // The twiddles of the level of `half` start at half - 1.
    unsigned half = 1;
    for (; 2 * half < m_size; half *= 4)
    {
        const float* first_cos = m_cos.data() + (half - 1);
        const float* first_sin = m_sin.data() + (half - 1);
        const float* second_cos = m_cos.data() + (2 * half - 1);
        const float* second_sin = m_sin.data() + (2 * half - 1);
        for (unsigned start = 0; start < m_size; start += 4 * half)
            for (unsigned k = 0; k < half; ++k)
            {
                const Twiddles twiddles{first_cos[k],  first_sin[k],         second_cos[k],
                                        second_sin[k], second_cos[k + half], second_sin[k + half]};
                float* re_a = re + (start + k) * lanes;
                float* im_a = im + (start + k) * lanes;
                float* re_b = re + (start + k + half) * lanes;
                float* im_b = im + (start + k + half) * lanes;
                float* re_c = re + (start + k + 2 * half) * lanes;
                float* im_c = im + (start + k + 2 * half) * lanes;
                float* re_d = re + (start + k + 3 * half) * lanes;
                float* im_d = im + (start + k + 3 * half) * lanes;
                TwoLevels(lanes, twiddles, re_a, im_a, re_b, im_b, re_c, im_c, re_d, im_d);
            }
    }
    // The last level alone where their number is odd.
    if (half < m_size)
    {
        const float* level_cos = m_cos.data() + (half - 1);
        const float* level_sin = m_sin.data() + (half - 1);
        for (unsigned start = 0; start < m_size; start += 2 * half)
            for (unsigned k = 0; k < half; ++k)
            {
                const float wr = level_cos[k];
                const float wi = level_sin[k];
                float* re_a = re + (start + k) * lanes;
                float* im_a = im + (start + k) * lanes;
                float* re_b = re + (start + k + half) * lanes;
                float* im_b = im + (start + k + half) * lanes;
                for (std::size_t l = 0; l < lanes; ++l)
                {
                    const float tr = re_b[l] * wr - im_b[l] * wi;
                    const float ti = re_b[l] * wi + im_b[l] * wr;
                    re_b[l] = re_a[l] - tr;
                    im_b[l] = im_a[l] - ti;
                    re_a[l] = re_a[l] + tr;
                    im_a[l] = im_a[l] + ti;
                }
            }
    }
}

void PatchFft::AddPower(const float* patch, std::size_t stride, double* power)
{
#if defined(ADAPTIVE_HAS_AVX2_LOOPS)
    if (ActiveInstructionSet() == InstructionSet::Avx2)
    {
        AddPowerAvx2(patch, stride, power);
        return;
    }
#endif
    AddPowerPortable(patch, stride, power);
}

ADAPTIVE_PORTABLE_LOOPS void PatchFft::AddPowerPortable(const float* patch, std::size_t stride, double* power)
{
    AddPowerSweeps(patch, stride, power);
}

#if defined(ADAPTIVE_HAS_AVX2_LOOPS)
ADAPTIVE_AVX2_LOOPS void PatchFft::AddPowerAvx2(const float* patch, std::size_t stride, double* power)
{
    AddPowerSweeps(patch, stride, power);
}
#endif

void PatchFft::AddPowerSweeps(const float* patch, std::size_t stride, double* power)
{
    const unsigned n = m_size;
    const unsigned columns = n / 2 + 1;
    // Running sums in vector lanes, added up in a fixed order. For luminance
    // in quarter steps (LumaRow's, and its halving's sixteenths) every partial
    // sum is exact in double, so the mean is the one a single running sum gives.
    const unsigned SUMS = 8;
    double sums[SUMS] = {};
    for (unsigned y = 0; y < n; ++y)
        for (unsigned x = 0; x < n; x += SUMS)
            for (unsigned k = 0; k < SUMS; ++k)
                sums[k] += patch[y * stride + x + k];
    const double sum = ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
    const float mean = static_cast<float>(sum / (static_cast<double>(n) * n));

    // Two real rows in one complex transform, all pairs of rows at once as
    // lanes, then split by symmetry.
    const unsigned pairs = n / 2;
    // Blocks of pairs, as in the split below.
    for (unsigned block = 0; block < pairs; block += SPLIT_BLOCK)
        for (unsigned x = 0; x < n; ++x)
        {
            const float w = m_window[x];
            const std::size_t at = static_cast<std::size_t>(m_reversed[x]) * pairs;
            for (unsigned pair = block; pair < std::min(pairs, block + SPLIT_BLOCK); ++pair)
            {
                const std::size_t y = 2 * pair;
                m_row_re[at + pair] = (patch[y * stride + x] - mean) * w * m_window[y];
                m_row_im[at + pair] = (patch[(y + 1) * stride + x] - mean) * w * m_window[y + 1];
            }
        }
    Transform(m_row_re.data(), m_row_im.data(), pairs);
    // The split turns pairs by frequency into frequencies by row: a block of
    // pairs at a time, so that the rows it reads and writes stay in cache.
    for (unsigned block = 0; block < pairs; block += SPLIT_BLOCK)
        for (unsigned u = 0; u < columns; ++u)
        {
            const unsigned m = (n - u) % n;
            for (unsigned pair = block; pair < std::min(pairs, block + SPLIT_BLOCK); ++pair)
            {
                const std::size_t y = m_reversed[2 * pair], next = m_reversed[2 * pair + 1];
                const float zr = m_row_re[u * pairs + pair], zi = m_row_im[u * pairs + pair];
                const float cr = m_row_re[m * pairs + pair], ci = -m_row_im[m * pairs + pair];
                // row y: (Z + conj Z') / 2; row y + 1: (Z - conj Z') / 2i
                m_re[y * columns + u] = 0.5f * (zr + cr);
                m_im[y * columns + u] = 0.5f * (zi + ci);
                m_re[next * columns + u] = 0.5f * (zi - ci);
                m_im[next * columns + u] = -0.5f * (zr - cr);
            }
        }
    // All columns at once, as lanes.
    Transform(m_re.data(), m_im.data(), columns);
    for (std::size_t i = 0; i < m_re.size(); ++i)
        power[i] += static_cast<double>(m_re[i]) * m_re[i] + static_cast<double>(m_im[i]) * m_im[i];
}

std::size_t PatchFft::Bytes() const
{
    return m_reversed.capacity() * sizeof(unsigned) +
           (m_cos.capacity() + m_sin.capacity() + m_window.capacity() + m_re.capacity() + m_im.capacity() +
            m_row_re.capacity() + m_row_im.capacity()) *
               sizeof(float);
}
}
