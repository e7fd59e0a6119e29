#include "TurnedBoxKernel.h"

#include "InstructionSet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace adaptive
{
namespace
{
// Sub-pixel points per pixel and axis that measure the square's share.
const long long SUBSAMPLES = 16;
// Pairs of taps whose samples 16 bits hold summed: 128 x 2 x 255 < 2^16.
const std::size_t LARGEST_GROUP = 128;

// The rows of PAIRS mirrored pairs of taps, copied where the sweep is, so
// that it knows no store of its own moves them and it vectorises.
template <int PAIRS>
struct PairRows
{
    const unsigned char* ahead[PAIRS];
    const unsigned char* behind[PAIRS];

    PairRows(const unsigned char* const* from_ahead, const unsigned char* const* from_behind)
    {
        for (int i = 0; i < PAIRS; ++i)
        {
            ahead[i] = from_ahead[i];
            behind[i] = from_behind[i];
        }
    }
    // Their samples at n, summed in 16 bits, which hold a group's sum exactly.
    std::uint16_t At(std::size_t n) const
    {
        std::uint16_t sum = static_cast<std::uint16_t>(ahead[0][n] + behind[0][n]);
        for (int i = 1; i < PAIRS; ++i)
            sum = static_cast<std::uint16_t>(sum + (ahead[i][n] + behind[i][n]));
        return sum;
    }
};

// held := (held, where HELD) + the pairs' samples.
template <int PAIRS, bool HELD>
void SumPairs(std::size_t count, const unsigned char* const* ahead, const unsigned char* const* behind,
              std::uint16_t* __restrict held)
{
    const PairRows<PAIRS> rows(ahead, behind);
    for (std::size_t n = 0; n < count; ++n)
        held[n] = static_cast<std::uint16_t>((HELD ? held[n] : 0) + rows.At(n));
}

// The group's last pairs added to what it held, weighted into the sums.
template <int PAIRS, bool HELD>
void AddWeightedPairs(std::size_t count, std::uint32_t weight, const unsigned char* const* ahead,
                      const unsigned char* const* behind, const std::uint16_t* __restrict held,
                      std::uint32_t* __restrict sums)
{
    const PairRows<PAIRS> rows(ahead, behind);
    for (std::size_t n = 0; n < count; ++n)
        sums[n] += weight * static_cast<std::uint16_t>((HELD ? held[n] : 0) + rows.At(n));
}

// The same for the group's last one to three pairs.
template <bool HELD>
void AddWeightedLastPairs(std::size_t pairs, std::size_t count, std::uint32_t weight, const unsigned char* const* ahead,
                          const unsigned char* const* behind, const std::uint16_t* held, std::uint32_t* sums)
{
    if (pairs == 1)
        AddWeightedPairs<1, HELD>(count, weight, ahead, behind, held, sums);
    else if (pairs == 2)
        AddWeightedPairs<2, HELD>(count, weight, ahead, behind, held, sums);
    else
        AddWeightedPairs<3, HELD>(count, weight, ahead, behind, held, sums);
}
}

Turn TurnOf(double angle)
{
    const double turn = angle * std::acos(-1.0) / 180.0;
    return {std::llround(std::cos(turn) * TURN_SCALE), std::llround(std::sin(turn) * TURN_SCALE)};
}

void TurnedBoxKernel::Set(double period, double angle)
{
    if (period == m_period && angle == m_angle)
        return;
    m_period = period;
    m_angle = angle;
    m_taps.clear();
    m_groups.clear();
    m_grid.clear();
    m_radius = 0;
    if (angle < 0.0)
        return;
    const double turn = angle * std::acos(-1.0) / 180.0;
    const Turn rounded = TurnOf(angle);
    const long long c = rounded.cosine;
    const long long s = rounded.sine;
    // Coordinates in units of 1 / (2 SUBSAMPLES) pixel; the half side in those
    // units times the turn's scale.
    const long long half = std::llround(period * static_cast<double>(SUBSAMPLES) * TURN_SCALE);
    const double extent = period / 2.0 * (std::fabs(std::cos(turn)) + std::fabs(std::sin(turn)));
    const int reach = static_cast<int>(std::ceil(extent)) + 1;
    const int side = 2 * reach + 1;
    std::vector<long long> counts(static_cast<std::size_t>(side) * side, 0);
    long long total = 0;
    int radius = 0;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx)
        {
            long long inside = 0;
            for (long long i = 0; i < SUBSAMPLES; ++i)
            {
                const long long y = 2 * SUBSAMPLES * dy + 2 * i + 1 - SUBSAMPLES;
                for (long long j = 0; j < SUBSAMPLES; ++j)
                {
                    const long long x = 2 * SUBSAMPLES * dx + 2 * j + 1 - SUBSAMPLES;
                    const long long u = x * c + y * s;
                    const long long v = y * c - x * s;
                    if (std::llabs(u) <= half && std::llabs(v) <= half)
                        ++inside;
                }
            }
            counts[static_cast<std::size_t>((dy + reach) * side + dx + reach)] = inside;
            total += inside;
            if (inside > 0)
                radius = std::max(radius, std::max(std::abs(dx), std::abs(dy)));
        }
    m_radius = radius;
    const int grid_side = 2 * radius + 1;
    m_grid.assign(static_cast<std::size_t>(grid_side) * grid_side, 0);
    std::int32_t sum = 0;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
        {
            const long long inside = counts[static_cast<std::size_t>((dy + reach) * side + dx + reach)];
            const std::int32_t weight = static_cast<std::int32_t>((inside * TOTAL + total / 2) / total);
            m_grid[static_cast<std::size_t>((dy + radius) * grid_side + dx + radius)] = weight;
            sum += weight;
        }
    // The counts are point-symmetric, so are the rounded weights; the centre
    // takes up what rounding left over.
    m_grid[static_cast<std::size_t>(radius * grid_side + radius)] += TOTAL - sum;
    m_centre = static_cast<std::uint32_t>(Weight(0, 0));
    for (int dy = 0; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if ((dy > 0 || dx > 0) && Weight(dy, dx) != 0)
                m_taps.push_back({dy, dx, static_cast<std::uint32_t>(Weight(dy, dx))});
    // The lattice's frequencies (1, 0), (0, 1), (1, 1) and (1, -1) that the
    // scan resolves; the others mirror them.
    const int orders[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    for (const auto& order : orders)
    {
        const double across = (order[0] * std::cos(turn) - order[1] * std::sin(turn)) / period;
        const double down = (order[0] * std::sin(turn) + order[1] * std::cos(turn)) / period;
        if (std::fabs(across) <= 0.5 && std::fabs(down) <= 0.5 &&
            std::fabs(Response(across, down)) > LARGEST_RESIDUAL)
        {
            m_taps.clear();
            m_grid.clear();
            m_radius = 0;
            return;
        }
    }
    // Taps of equal weight (the square's inside, and its edge by its
    // symmetries) are summed first in 16 bits, then weighted once.
    std::stable_sort(m_taps.begin(), m_taps.end(), [](const Tap& a, const Tap& b) { return a.weight < b.weight; });
    for (std::size_t begin = 0; begin < m_taps.size();)
    {
        std::size_t end = begin + 1;
        while (end < m_taps.size() && end - begin < LARGEST_GROUP && m_taps[end].weight == m_taps[begin].weight)
            ++end;
        m_groups.push_back({m_taps[begin].weight, begin, end});
        begin = end;
    }
}

double TurnedBoxKernel::Response(double across, double down) const
{
    const double cycle = 2.0 * std::acos(-1.0);
    double sum = 0.0;
    for (int dy = -m_radius; dy <= m_radius; ++dy)
        for (int dx = -m_radius; dx <= m_radius; ++dx)
            sum += Weight(dy, dx) * std::cos(cycle * (across * dx + down * dy));
    return sum / TOTAL;
}

std::int32_t TurnedBoxKernel::Weight(int dy, int dx) const
{
    if (std::abs(dy) > m_radius || std::abs(dx) > m_radius || m_grid.empty())
        return 0;
    const int side = 2 * m_radius + 1;
    return m_grid[static_cast<std::size_t>((dy + m_radius) * side + dx + m_radius)];
}

void TurnedBoxKernel::Prepare(std::size_t samples, unsigned channels)
{
    m_samples = samples;
    m_channels = channels;
    m_sums.resize(samples);
    m_pairs.resize(samples);
}

void TurnedBoxKernel::Smooth(const unsigned char* const* rows, unsigned char* smoothed)
{
#if defined(ADAPTIVE_HAS_AVX2_LOOPS)
    if (ActiveInstructionSet() == InstructionSet::Avx2)
    {
        SweepAvx2(rows, smoothed);
        return;
    }
#endif
    SweepPortable(rows, smoothed);
}

ADAPTIVE_PORTABLE_LOOPS void TurnedBoxKernel::SweepPortable(const unsigned char* const* rows, unsigned char* smoothed)
{
    Sweep(rows, smoothed);
}

#if defined(ADAPTIVE_HAS_AVX2_LOOPS)
ADAPTIVE_AVX2_LOOPS void TurnedBoxKernel::SweepAvx2(const unsigned char* const* rows, unsigned char* smoothed)
{
    Sweep(rows, smoothed);
}
#endif

void TurnedBoxKernel::Sweep(const unsigned char* const* rows, unsigned char* smoothed)
{
    const std::size_t samples = m_samples;
    const std::size_t channels = m_channels;
    const std::size_t pad = static_cast<std::size_t>(m_radius) * channels;
    // Inside [begin, end) every tap's column lies in the row: straight sweeps.
    const std::size_t begin = std::min(pad, samples);
    const std::size_t end = std::max(begin, samples > pad ? samples - pad : 0);
    const std::size_t count = end - begin;
    const auto at = [&](int dy, int dx)
    {
        return rows[m_radius + dy] + begin + static_cast<std::ptrdiff_t>(dx) * static_cast<std::ptrdiff_t>(channels);
    };
    std::uint32_t* __restrict sums = m_sums.data();
    {
        const unsigned char* centre = at(0, 0);
        for (std::size_t n = 0; n < count; ++n)
            sums[n] = m_centre * centre[n];
    }
    // Mirrored taps read the same sample distance on either side: add them
    // first, and the pairs of a group before they are weighted, three pairs a
    // sweep in 16 bits; the group's last sweep weights them into the sums.
    std::uint16_t* __restrict pairs = m_pairs.data();
    for (const Group& group : m_groups)
    {
        const unsigned char* ahead[3];
        const unsigned char* behind[3];
        const auto take = [&](std::size_t first, std::size_t taken) {
            for (std::size_t i = 0; i < taken; ++i)
            {
                ahead[i] = at(m_taps[first + i].dy, m_taps[first + i].dx);
                behind[i] = at(-m_taps[first + i].dy, -m_taps[first + i].dx);
            }
        };
        std::size_t t = group.begin;
        bool held = false; // pairs holds the sum of the group's taps before t
        for (; group.end - t > 3; t += 3)
        {
            take(t, 3);
            if (held)
                SumPairs<3, true>(count, ahead, behind, pairs);
            else
                SumPairs<3, false>(count, ahead, behind, pairs);
            held = true;
        }
        const std::size_t last = group.end - t;
        take(t, last);
        const std::uint32_t weight = group.weight;
        if (held)
            AddWeightedLastPairs<true>(last, count, weight, ahead, behind, pairs, sums);
        else
            AddWeightedLastPairs<false>(last, count, weight, ahead, behind, pairs, sums);
    }
    for (std::size_t n = 0; n < count; ++n)
        smoothed[begin + n] = static_cast<unsigned char>((sums[n] + TOTAL / 2) >> 16);
    // Near the row's ends, the columns clamped to it, tap by tap.
    const long last = static_cast<long>(samples / channels) - 1;
    const auto sample = [&](int dy, long x, std::size_t channel)
    {
        const long column = std::max(0L, std::min(last, x));
        return static_cast<std::uint32_t>(rows[m_radius + dy][static_cast<std::size_t>(column) * channels + channel]);
    };
    for (std::size_t n = 0; n < samples; n = n + 1 == begin ? end : n + 1)
    {
        const long x = static_cast<long>(n / channels);
        const std::size_t channel = n % channels;
        std::uint32_t sum = m_centre * sample(0, x, channel);
        for (const Tap& tap : m_taps)
            sum += tap.weight * (sample(tap.dy, x + tap.dx, channel) + sample(-tap.dy, x - tap.dx, channel));
        smoothed[n] = static_cast<unsigned char>((sum + TOTAL / 2) >> 16);
    }
}

std::size_t TurnedBoxKernel::Bytes() const
{
    return m_sums.capacity() * sizeof(std::uint32_t) +
           m_pairs.capacity() * sizeof(std::uint16_t) + m_taps.capacity() * sizeof(Tap) +
           m_groups.capacity() * sizeof(Group) + m_grid.capacity() * sizeof(std::int32_t);
}
}
