// The row smoothing against a straightforward 2-D sum of 32-bit products, for
// every kernel radius the periods give (each has a pass of its own up to 16),
// grey and RGB, rows narrower and wider than the kernel; and spans of a row
// smoothed alone, at its ends and inside it.
#include "KernelSmoothing.h"
#include "PeriodFilter.h"
#include "ScreenAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
// (sum over i, j of taps[i] taps[j] row[i][x + j] + 2^15) >> 16, columns clamped.
std::vector<unsigned char> Reference(const std::vector<std::vector<unsigned char>>& rows,
                                     const std::vector<std::int32_t>& taps, std::size_t width, unsigned channels)
{
    // The number of taps must be odd, 2 * radius + 1, with one row for each tap; rows[radius] is
    // then the row being smoothed, and i and j reach every tap from index 0 to 2 * radius.
    const long radius = static_cast<long>(taps.size() / 2);
    std::vector<unsigned char> out(width * channels);
    for (std::size_t x = 0; x < width; ++x)
        for (unsigned c = 0; c < channels; ++c)
        {
            std::uint32_t sum = 0;
            for (long i = -radius; i <= radius; ++i)
                for (long j = -radius; j <= radius; ++j)
                {
                    // The column is clamped before it is scaled by the channels, so a place beyond
                    // an end reads the end pixel's own channel c. At x = 0 with radius 2, columns
                    // -2 and -1 both read column 0; in a row one pixel wide every tap does.
                    const long column = std::max(0L, std::min(static_cast<long>(width) - 1, static_cast<long>(x) + j));
                    sum += static_cast<std::uint32_t>(taps[i + radius] * taps[j + radius]) *
                           rows[i + radius][static_cast<std::size_t>(column) * channels + c];
                }
            // A flat area keeps its value only if the products of the taps add up to 2^16. Adding
            // half of that first rounds to nearest: a sum of 98304, which is 1.5, becomes 131072
            // >> 16 = 2.
            out[x * channels + c] = static_cast<unsigned char>((sum + 32768u) >> 16);
        }
    return out;
}

TEST(KernelSmoothing, MatchesTheStraightforwardSumForEveryRadius)
{
    // One period per radius.
    std::map<std::size_t, double> periods;
    // emplace leaves an existing key alone, so each radius is tested with the first, shortest
    // period of this scan that gives it.
    for (double period = adaptive::SHORTEST_PERIOD; period <= adaptive::LONGEST_PERIOD; period += 1.0 / 32)
        periods.emplace(adaptive::PeriodKernel(period).size() / 2, period);
    // Only 17 radii lie in 0 … 16, so 30 different ones include at least 13 beyond those with a
    // pass of their own.
    ASSERT_GE(periods.size(), 30u);
    std::minstd_rand random(3);
    // One object serves all the cases, so Prepare must also replace what another radius, width or
    // channel count left behind: after width 77 comes width 1 again.
    adaptive::KernelSmoothing smoothing;
    for (const auto& entry : periods)
        for (unsigned channels : {1u, 3u})
            for (std::size_t width : {std::size_t{1}, std::size_t{5}, std::size_t{77}})
            {
                SCOPED_TRACE("radius " + std::to_string(entry.first) + ", " + std::to_string(channels) +
                             " channels, width " + std::to_string(width));
                const std::vector<std::int32_t> taps = adaptive::PeriodKernel(entry.second);
                std::vector<std::vector<unsigned char>> rows(taps.size(), std::vector<unsigned char>(width * channels));
                for (auto& row : rows)
                    for (auto& sample : row)
                        // Extremes often: the sums then come closest to 2^16.
                        sample = static_cast<unsigned char>(random() % 3 == 0 ? 255 * (random() % 2) : random() % 256);
                std::vector<const unsigned char*> pointers;
                for (const auto& row : rows)
                    pointers.push_back(row.data());
                // The length is given in samples, not pixels: 77 for grey, 231 for RGB.
                smoothing.Prepare(taps, width * channels, channels);
                std::vector<unsigned char> out(width * channels);
                smoothing.Run(pointers.data(), out.data());
                EXPECT_EQ(out, Reference(rows, taps, width, channels));
            }
}

// A span's samples equal the whole row's smoothing there, and the samples
// beyond it are left as they were.
TEST(KernelSmoothing, SpanMatchesTheWholeRowWithinItAndLeavesTheRest)
{
    std::minstd_rand random(5);
    adaptive::KernelSmoothing smoothing;
    const std::size_t width = 130;
    for (double period : {2.5, 9.0, 20.0})
        for (unsigned channels : {1u, 3u})
        {
            const std::vector<std::int32_t> taps = adaptive::PeriodKernel(period);
            std::vector<std::vector<unsigned char>> rows(taps.size(), std::vector<unsigned char>(width * channels));
            for (auto& row : rows)
                for (auto& sample : row)
                    sample = static_cast<unsigned char>(random() % 256);
            std::vector<const unsigned char*> pointers;
            for (const auto& row : rows)
                pointers.push_back(row.data());
            smoothing.Prepare(taps, width * channels, channels);
            // The expected row comes from the plain sum, not from Run, so an error shared by Run
            // and RunSpan would still show.
            const std::vector<unsigned char> whole = Reference(rows, taps, width, channels);
            const struct
            {
                std::size_t begin, end; // pixels
            } spans[] = {{0, 1}, {0, 40}, {3, 64}, {64, 65}, {90, 130}, {129, 130}, {0, 130}};
            for (const auto& span : spans)
            {
                SCOPED_TRACE("period " + std::to_string(period) + ", " + std::to_string(channels) + " channels, span " +
                             std::to_string(span.begin) + " … " + std::to_string(span.end));
                // The fill of 77 reveals a write outside the span, unless the value written
                // happens to be 77 too.
                std::vector<unsigned char> out(width * channels, 77);
                // Bounds are in samples and count from the start of the row, as does the output:
                // pixels 3 … 64 of an RGB row are samples 9 … 192, the end excluded.
                smoothing.RunSpan(pointers.data(), span.begin * channels, span.end * channels, out.data());
                for (std::size_t n = 0; n < out.size(); ++n)
                {
                    const bool inside = n >= span.begin * channels && n < span.end * channels;
                    ASSERT_EQ(out[n], inside ? whole[n] : 77) << "sample " << n;
                }
            }
        }
}
}
