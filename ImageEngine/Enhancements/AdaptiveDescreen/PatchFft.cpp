#include "PatchFft.h"

#include "InstructionSet.h"

#include <cmath>
#include <utility>

namespace adaptive
{
namespace
{
const double PI = 3.14159265358979323846;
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
    for (unsigned i = 0; i < m_size; ++i)
    {
        const unsigned j = m_reversed[i];
        if (j > i)
            for (std::size_t l = 0; l < lanes; ++l)
            {
                std::swap(re[i * lanes + l], re[j * lanes + l]);
                std::swap(im[i * lanes + l], im[j * lanes + l]);
            }
    }
    const float* level_cos = m_cos.data();
    const float* level_sin = m_sin.data();
    for (unsigned half = 1; half < m_size; level_cos += half, level_sin += half, half *= 2)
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
    // Four running sums, added up in a fixed order. For luminance in quarter
    // steps (LumaRow's) every partial sum is exact in double, so the mean is
    // the one a single running sum gives.
    double sums[4] = {0.0, 0.0, 0.0, 0.0};
    for (unsigned y = 0; y < n; ++y)
        for (unsigned x = 0; x < n; ++x)
            sums[x % 4] += patch[y * stride + x];
    const double sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    const float mean = static_cast<float>(sum / (static_cast<double>(n) * n));

    // Two real rows in one complex transform, all pairs of rows at once as
    // lanes, then split by symmetry.
    const unsigned pairs = n / 2;
    for (unsigned pair = 0; pair < pairs; ++pair)
    {
        const unsigned y = 2 * pair;
        for (unsigned x = 0; x < n; ++x)
        {
            const float w = m_window[x];
            m_row_re[x * pairs + pair] = (patch[y * stride + x] - mean) * w * m_window[y];
            m_row_im[x * pairs + pair] = (patch[(y + 1) * stride + x] - mean) * w * m_window[y + 1];
        }
    }
    Transform(m_row_re.data(), m_row_im.data(), pairs);
    for (unsigned pair = 0; pair < pairs; ++pair)
    {
        const unsigned y = 2 * pair;
        float* re = m_re.data() + static_cast<std::size_t>(y) * columns;
        float* im = m_im.data() + static_cast<std::size_t>(y) * columns;
        for (unsigned u = 0; u < columns; ++u)
        {
            const unsigned m = (n - u) % n;
            const float zr = m_row_re[u * pairs + pair], zi = m_row_im[u * pairs + pair];
            const float cr = m_row_re[m * pairs + pair], ci = -m_row_im[m * pairs + pair];
            // row y: (Z + conj Z') / 2; row y + 1: (Z - conj Z') / 2i
            re[u] = 0.5f * (zr + cr);
            im[u] = 0.5f * (zi + ci);
            re[columns + u] = 0.5f * (zi - ci);
            im[columns + u] = -0.5f * (zr - cr);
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
