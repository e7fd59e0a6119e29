#include "KernelSmoothing.h"

namespace adaptive
{
void KernelSmoothing::Prepare(const std::vector<std::int32_t>& taps, std::size_t samples, unsigned channels)
{
    m_taps.assign(taps.begin(), taps.end());
    m_radius = static_cast<int>(taps.size() / 2);
    m_samples = samples;
    m_channels = channels;
    const std::size_t padded = samples + 2 * static_cast<std::size_t>(m_radius) * channels;
    m_vertical.resize(samples);
    m_high.resize(padded);
    m_low.resize(padded);
    m_sum_high.resize(samples);
    m_sum_low.resize(samples);
}

// Every sum below is one of taps times bytes, so it ends below 2^16 and
// 16-bit lanes hold it exactly even where they wrap on the way. The vertical
// sums V are split into V >> 8 and V & 255 so that the horizontal pass, whose
// exact total reaches 2^24, runs in two such 16-bit sums.
void KernelSmoothing::Run(const unsigned char* const* rows, unsigned char* smoothed)
{
    const std::size_t samples = m_samples;
    const int radius = m_radius;
    std::uint16_t* vertical = m_vertical.data();
    {
        const unsigned char* centre = rows[radius];
        const std::uint16_t tap = m_taps[radius];
        for (std::size_t n = 0; n < samples; ++n)
            vertical[n] = static_cast<std::uint16_t>(tap * centre[n]);
    }
    // Mirrored rows are added before they are weighted.
    for (int i = 1; i <= radius; ++i)
    {
        const unsigned char* above = rows[radius - i];
        const unsigned char* below = rows[radius + i];
        const std::uint16_t tap = m_taps[radius + i];
        for (std::size_t n = 0; n < samples; ++n)
            vertical[n] = static_cast<std::uint16_t>(vertical[n] + tap * (above[n] + below[n]));
    }
    const std::size_t pad = static_cast<std::size_t>(radius) * m_channels;
    std::uint16_t* high = m_high.data() + pad;
    std::uint16_t* low = m_low.data() + pad;
    for (std::size_t n = 0; n < samples; ++n)
    {
        high[n] = static_cast<std::uint16_t>(vertical[n] >> 8);
        low[n] = static_cast<std::uint16_t>(vertical[n] & 0xFF);
    }
    for (std::size_t k = 0; k < pad; ++k)
    {
        m_high[k] = high[k % m_channels];
        m_low[k] = low[k % m_channels];
        high[samples + k] = high[samples - m_channels + k % m_channels];
        low[samples + k] = low[samples - m_channels + k % m_channels];
    }
    std::uint16_t* sum_high = m_sum_high.data();
    std::uint16_t* sum_low = m_sum_low.data();
    {
        const std::uint16_t tap = m_taps[radius];
        for (std::size_t n = 0; n < samples; ++n)
        {
            sum_high[n] = static_cast<std::uint16_t>(tap * high[n]);
            sum_low[n] = static_cast<std::uint16_t>(tap * low[n]);
        }
    }
    for (int j = 1; j <= radius; ++j)
    {
        const std::size_t shift = static_cast<std::size_t>(j) * m_channels;
        const std::uint16_t tap = m_taps[radius + j];
        const std::uint16_t* high_left = high - shift;
        const std::uint16_t* high_right = high + shift;
        const std::uint16_t* low_left = low - shift;
        const std::uint16_t* low_right = low + shift;
        for (std::size_t n = 0; n < samples; ++n)
        {
            sum_high[n] = static_cast<std::uint16_t>(sum_high[n] + tap * (high_left[n] + high_right[n]));
            sum_low[n] = static_cast<std::uint16_t>(sum_low[n] + tap * (low_left[n] + low_right[n]));
        }
    }
    for (std::size_t n = 0; n < samples; ++n)
        smoothed[n] = static_cast<unsigned char>(((static_cast<std::uint32_t>(sum_high[n]) << 8) + sum_low[n] + 32768u) >> 16);
}

std::size_t KernelSmoothing::Bytes() const
{
    return (m_vertical.capacity() + m_high.capacity() + m_low.capacity() + m_sum_high.capacity() +
            m_sum_low.capacity()) *
           sizeof(std::uint16_t);
}
}
