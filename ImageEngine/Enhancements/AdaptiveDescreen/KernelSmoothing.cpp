#include "KernelSmoothing.h"

#include "InstructionSet.h"
#include "RowSweeps.h"

#include <algorithm>

namespace adaptive
{
namespace
{
// Radii up to this get passes of their own with all taps in one sweep: those
// of the periods of common screens and of their wide smoothing.
const int FIXED_RADII = 16;

// (256 high + low + 2^15) >> 16 in 16-bit steps: low's last byte never
// carries, and high is split so that no step passes 2^16.
std::uint16_t Rounded(std::uint16_t sum_high, std::uint16_t sum_low)
{
    return static_cast<std::uint16_t>((sum_high >> 8) + (((sum_high & 0xFF) + 128 + (sum_low >> 8)) >> 8));
}

// Both passes with the radius known at compile time: one sweep each. The
// rows written are the callee's own (restrict), so that the sweeps vectorise
// without checks of overlap against every input row.
template <int K>
void SmoothFixed(const unsigned char* const* rows, const std::uint16_t* taps, std::size_t samples, unsigned channels,
                 std::uint16_t* __restrict high, std::uint16_t* __restrict low, unsigned char* __restrict smoothed)
{
    const unsigned char* row[2 * K + 1];
    std::uint16_t tap[K + 1];
    for (int i = 0; i <= 2 * K; ++i)
        row[i] = rows[i];
    for (int i = 0; i <= K; ++i)
        tap[i] = taps[K + i];
    for (std::size_t n = 0; n < samples; ++n)
    {
        std::uint16_t vertical = static_cast<std::uint16_t>(tap[0] * row[K][n]);
        for (int i = 1; i <= K; ++i)
            vertical = static_cast<std::uint16_t>(vertical + tap[i] * (row[K - i][n] + row[K + i][n]));
        high[n] = static_cast<std::uint16_t>(vertical >> 8);
        low[n] = static_cast<std::uint16_t>(vertical & 0xFF);
    }
    const std::size_t pad = static_cast<std::size_t>(K) * channels;
    PadEnds(high, samples, pad, channels);
    PadEnds(low, samples, pad, channels);
    std::ptrdiff_t shift[K + 1];
    for (int j = 0; j <= K; ++j)
        shift[j] = static_cast<std::ptrdiff_t>(j) * channels;
    for (std::size_t n = 0; n < samples; ++n)
    {
        std::uint16_t sum_high = static_cast<std::uint16_t>(tap[0] * high[n]);
        std::uint16_t sum_low = static_cast<std::uint16_t>(tap[0] * low[n]);
        for (int j = 1; j <= K; ++j)
        {
            sum_high = static_cast<std::uint16_t>(sum_high + tap[j] * (high[n - shift[j]] + high[n + shift[j]]));
            sum_low = static_cast<std::uint16_t>(sum_low + tap[j] * (low[n - shift[j]] + low[n + shift[j]]));
        }
        smoothed[n] = static_cast<unsigned char>(Rounded(sum_high, sum_low));
    }
}

// The fixed passes of a radius up to K, called directly so that they are
// inlined into each instruction set's loops.
template <int K>
void SmoothFixedUpTo(int radius, const unsigned char* const* rows, const std::uint16_t* taps, std::size_t samples,
                     unsigned channels, std::uint16_t* high, std::uint16_t* low, unsigned char* smoothed)
{
    if (radius == K)
        SmoothFixed<K>(rows, taps, samples, channels, high, low, smoothed);
    else if constexpr (K > 1)
        SmoothFixedUpTo<K - 1>(radius, rows, taps, samples, channels, high, low, smoothed);
}
}

void KernelSmoothing::Prepare(const std::vector<std::int32_t>& taps, std::size_t samples, unsigned channels)
{
    m_taps.assign(taps.begin(), taps.end());
    m_radius = static_cast<int>(taps.size() / 2);
    m_samples = samples;
    m_channels = channels;
    const std::size_t padded = samples + 2 * static_cast<std::size_t>(m_radius) * channels;
    m_vertical.resize(samples);
    m_span.resize(samples);
    m_span_rows.resize(taps.size());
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
    RunOn(rows, m_samples, smoothed);
}

// The samples of [begin, end) read those within the kernel's reach of them
// only: the smoothing of that wider span (clamped to the row, whose ends are
// then the row's own) holds them exactly.
void KernelSmoothing::RunSpan(const unsigned char* const* rows, std::size_t begin, std::size_t end,
                              unsigned char* smoothed)
{
    const std::size_t pad = static_cast<std::size_t>(m_radius) * m_channels;
    const std::size_t from = begin > pad ? begin - pad : 0;
    const std::size_t to = std::min(m_samples, end + pad);
    for (std::size_t i = 0; i < m_span_rows.size(); ++i)
        m_span_rows[i] = rows[i] + from;
    RunOn(m_span_rows.data(), to - from, m_span.data());
    std::copy(m_span.data() + (begin - from), m_span.data() + (end - from), smoothed + begin);
}

void KernelSmoothing::RunOn(const unsigned char* const* rows, std::size_t samples, unsigned char* smoothed)
{
#if defined(ADAPTIVE_HAS_AVX2_LOOPS)
    if (ActiveInstructionSet() == InstructionSet::Avx2)
    {
        SweepAvx2(rows, samples, smoothed);
        return;
    }
#endif
    SweepPortable(rows, samples, smoothed);
}

ADAPTIVE_PORTABLE_LOOPS void KernelSmoothing::SweepPortable(const unsigned char* const* rows, std::size_t samples,
                                                            unsigned char* smoothed)
{
    Sweep(rows, samples, smoothed);
}

#if defined(ADAPTIVE_HAS_AVX2_LOOPS)
ADAPTIVE_AVX2_LOOPS void KernelSmoothing::SweepAvx2(const unsigned char* const* rows, std::size_t samples,
                                                    unsigned char* smoothed)
{
    Sweep(rows, samples, smoothed);
}
#endif

void KernelSmoothing::Sweep(const unsigned char* const* rows, std::size_t samples, unsigned char* smoothed)
{
    const int radius = m_radius;
    const std::size_t pad = static_cast<std::size_t>(radius) * m_channels;
    if (radius >= 1 && radius <= FIXED_RADII)
    {
        SmoothFixedUpTo<FIXED_RADII>(radius, rows, m_taps.data(), samples, m_channels, m_high.data() + pad,
                                     m_low.data() + pad, smoothed);
        return;
    }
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
    std::uint16_t* high = m_high.data() + pad;
    std::uint16_t* low = m_low.data() + pad;
    for (std::size_t n = 0; n < samples; ++n)
    {
        high[n] = static_cast<std::uint16_t>(vertical[n] >> 8);
        low[n] = static_cast<std::uint16_t>(vertical[n] & 0xFF);
    }
    PadEnds(high, samples, pad, m_channels);
    PadEnds(low, samples, pad, m_channels);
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
        smoothed[n] = static_cast<unsigned char>(Rounded(sum_high[n], sum_low[n]));
}

std::size_t KernelSmoothing::Bytes() const
{
    return m_span.capacity() + m_span_rows.capacity() * sizeof(const unsigned char*) +
           (m_vertical.capacity() + m_high.capacity() + m_low.capacity() + m_sum_high.capacity() +
            m_sum_low.capacity()) *
           sizeof(std::uint16_t);
}
}
