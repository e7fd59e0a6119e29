#include "PatchFft.h"

#include <cmath>

namespace adaptive
{
namespace
{
const double PI = 3.14159265358979323846;
}

PatchFft::PatchFft(unsigned size)
    : m_size(size), m_levels(0), m_reversed(size), m_cos(size / 2), m_sin(size / 2), m_window(size),
      m_re(static_cast<std::size_t>(size) * (size / 2 + 1)), m_im(m_re.size()), m_row_re(size), m_row_im(size)
{
    while ((1u << m_levels) < size)
        ++m_levels;
    for (unsigned i = 0; i < size; ++i)
    {
        unsigned r = 0;
        for (unsigned bit = 0; bit < m_levels; ++bit)
            r |= ((i >> bit) & 1u) << (m_levels - 1 - bit);
        m_reversed[i] = r;
        m_window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * PI * (i + 0.5) / size));
    }
    for (unsigned k = 0; k < size / 2; ++k)
    {
        m_cos[k] = static_cast<float>(std::cos(2.0 * PI * k / size));
        m_sin[k] = static_cast<float>(-std::sin(2.0 * PI * k / size));
    }
}

// In place, elements step apart, input in natural order.
void PatchFft::Transform(float* re, float* im, std::size_t step) const
{
    for (unsigned i = 0; i < m_size; ++i)
    {
        const unsigned j = m_reversed[i];
        if (j > i)
        {
            std::swap(re[i * step], re[j * step]);
            std::swap(im[i * step], im[j * step]);
        }
    }
    for (unsigned half = 1, twiddle_step = m_size / 2; half < m_size; half *= 2, twiddle_step /= 2)
        for (unsigned start = 0; start < m_size; start += 2 * half)
            for (unsigned k = 0; k < half; ++k)
            {
                const float wr = m_cos[k * twiddle_step];
                const float wi = m_sin[k * twiddle_step];
                const std::size_t a = (start + k) * step;
                const std::size_t b = (start + k + half) * step;
                const float tr = re[b] * wr - im[b] * wi;
                const float ti = re[b] * wi + im[b] * wr;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] = re[a] + tr;
                im[a] = im[a] + ti;
            }
}

void PatchFft::AddPower(const float* patch, std::size_t stride, double* power)
{
    const unsigned n = m_size;
    const unsigned columns = n / 2 + 1;
    double sum = 0.0;
    for (unsigned y = 0; y < n; ++y)
        for (unsigned x = 0; x < n; ++x)
            sum += patch[y * stride + x];
    const float mean = static_cast<float>(sum / (static_cast<double>(n) * n));

    // Two real rows in one complex transform, then split by symmetry.
    for (unsigned y = 0; y < n; y += 2)
    {
        for (unsigned x = 0; x < n; ++x)
        {
            const float w = m_window[x];
            m_row_re[x] = (patch[y * stride + x] - mean) * w * m_window[y];
            m_row_im[x] = (patch[(y + 1) * stride + x] - mean) * w * m_window[y + 1];
        }
        Transform(m_row_re.data(), m_row_im.data(), 1);
        for (unsigned u = 0; u < columns; ++u)
        {
            const unsigned m = (n - u) % n;
            const float zr = m_row_re[u], zi = m_row_im[u];
            const float cr = m_row_re[m], ci = -m_row_im[m];
            // row y: (Z + conj Z') / 2; row y + 1: (Z - conj Z') / 2i
            m_re[u * n + y] = 0.5f * (zr + cr);
            m_im[u * n + y] = 0.5f * (zi + ci);
            m_re[u * n + y + 1] = 0.5f * (zi - ci);
            m_im[u * n + y + 1] = -0.5f * (zr - cr);
        }
    }
    for (unsigned u = 0; u < columns; ++u)
    {
        float* re = m_re.data() + u * n;
        float* im = m_im.data() + u * n;
        Transform(re, im, 1);
        for (unsigned v = 0; v < n; ++v)
            power[v * columns + u] += static_cast<double>(re[v]) * re[v] + static_cast<double>(im[v]) * im[v];
    }
}
}
