// The box turned to a single screen angle: exact integer taps that sum to
// their total and mirror through the centre, a reach within the filter's,
// zeros on the screen's whole lattice where two axis-aligned boxes leave the
// diagonal frequencies of a 45-degree screen, no taps for screens too fine
// for them, and a smoothing that is the exact sum of its weights.
#include "PeriodFilter.h"
#include "TurnedBoxKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace
{
using adaptive::TurnedBoxKernel;

const double PI = std::acos(-1.0);

// The same for the separable two-box kernel of the period.
double TwoBoxResponse(double period, double across, double down)
{
    const std::vector<std::int32_t> taps = adaptive::PeriodKernel(period);
    const int radius = static_cast<int>(taps.size() / 2);
    double x = 0.0, y = 0.0;
    for (int k = -radius; k <= radius; ++k)
    {
        x += taps[k + radius] * std::cos(2.0 * PI * across * k);
        y += taps[k + radius] * std::cos(2.0 * PI * down * k);
    }
    return x * y / (256.0 * 256.0);
}

// Frequency k, l of the lattice of a screen of `period` pixels at `angle` degrees.
void LatticeFrequency(double period, double angle, int k, int l, double* across, double* down)
{
    const double c = std::cos(angle * PI / 180.0), s = std::sin(angle * PI / 180.0);
    *across = (k * c - l * s) / period;
    *down = (k * s + l * c) / period;
}

struct KernelCase
{
    const char* name;
    double period;
    double angle;
    int orders; // the lattice's orders checked: 1 (fundamentals, diagonals) or 2
};

class TurnedBox : public ::testing::TestWithParam<KernelCase>
{
};

TEST_P(TurnedBox, ExactTapsWithinTheReachAndZerosOnTheScreensLattice)
{
    const KernelCase& c = GetParam();
    TurnedBoxKernel kernel;
    kernel.Set(c.period, c.angle);
    ASSERT_TRUE(kernel.IsSet());
    EXPECT_LE(kernel.Radius(), adaptive::GeometryOf(c.period, 600).radius);
    std::int64_t total = 0;
    for (int dy = -kernel.Radius(); dy <= kernel.Radius(); ++dy)
        for (int dx = -kernel.Radius(); dx <= kernel.Radius(); ++dx)
        {
            EXPECT_GE(kernel.Weight(dy, dx), 0);
            EXPECT_EQ(kernel.Weight(dy, dx), kernel.Weight(-dy, -dx)) << dy << ", " << dx;
            total += kernel.Weight(dy, dx);
        }
    EXPECT_EQ(total, TurnedBoxKernel::TOTAL);
    // The lattice's frequencies that the scan resolves (below half a cycle
    // per pixel each way); at three pixels a period the second harmonics lie
    // at the corner of that band, where sampling moves the zeros.
    int checked = 0;
    for (int k = -c.orders; k <= c.orders; ++k)
        for (int l = -c.orders; l <= c.orders; ++l)
        {
            double across = 0.0, down = 0.0;
            LatticeFrequency(c.period, c.angle, k, l, &across, &down);
            if ((k == 0 && l == 0) || std::fabs(across) > 0.5 || std::fabs(down) > 0.5)
                continue;
            ++checked;
            EXPECT_LT(std::fabs(kernel.Response(across, down)), c.orders == 1 ? TurnedBoxKernel::LARGEST_RESIDUAL : 0.02)
                << "harmonic " << k << ", " << l;
        }
    EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, TurnedBox,
                         ::testing::Values(KernelCase{"p2_45", 2.35, 45.0, 1}, KernelCase{"p3_45", 3.0, 45.0, 1},
                                           KernelCase{"p4_45", 4.5, 45.0, 2}, KernelCase{"p7_45", 7.0625, 45.0, 2},
                                           KernelCase{"p5_0", 5.0, 0.0, 2}, KernelCase{"p6_15", 6.25, 15.0, 2},
                                           KernelCase{"p9_30", 9.5, 30.0, 2}, KernelCase{"p12_75", 12.0, 75.0, 2},
                                           KernelCase{"coarsest_60", 32.0, 60.0, 2}),
                         [](const ::testing::TestParamInfo<KernelCase>& info) { return std::string(info.param.name); });

TEST(TurnedBox, LeavesLessOfADiagonalScreenThanTwoAxisBoxes)
{
    for (double period : {4.5, 7.0625, 11.0})
    {
        SCOPED_TRACE("period " + std::to_string(period));
        TurnedBoxKernel kernel;
        kernel.Set(period, 45.0);
        double across = 0.0, down = 0.0;
        LatticeFrequency(period, 45.0, 1, 1, &across, &down);
        EXPECT_LT(std::fabs(kernel.Response(across, down)), 0.01);
        EXPECT_GT(std::fabs(TwoBoxResponse(period, across, down)), 0.03);
    }
}

TEST(TurnedBox, DiagonalScreenGivesTapsSymmetricAboutBothDiagonals)
{
    TurnedBoxKernel kernel;
    kernel.Set(4.5, 45.0);
    for (int dy = -kernel.Radius(); dy <= kernel.Radius(); ++dy)
        for (int dx = -kernel.Radius(); dx <= kernel.Radius(); ++dx)
        {
            EXPECT_EQ(kernel.Weight(dy, dx), kernel.Weight(dx, dy));
            EXPECT_EQ(kernel.Weight(dy, dx), kernel.Weight(-dx, dy));
        }
}

// Sampled on so few pixels a period, the box's zeros move off the lattice.
TEST(TurnedBox, ScreensTooFineForItLeaveItUnset)
{
    for (double period : {1.5, 1.75, 2.0})
    {
        SCOPED_TRACE("period " + std::to_string(period));
        TurnedBoxKernel kernel;
        kernel.Set(period, 45.0);
        EXPECT_FALSE(kernel.IsSet());
    }
}

TEST(TurnedBox, NoAngleLeavesItUnset)
{
    TurnedBoxKernel kernel;
    kernel.Set(4.5, 45.0);
    ASSERT_TRUE(kernel.IsSet());
    kernel.Set(4.5, adaptive::PeriodFilter::NO_ANGLE);
    EXPECT_FALSE(kernel.IsSet());
    EXPECT_EQ(kernel.Weight(0, 0), 0);
}

// The smoothing against the straightforward 2-D sum of its weights, columns
// clamped, grey and RGB, with extremes often (the sums then come closest to
// the 16-bit limit of a group's samples).
TEST(TurnedBox, SmoothingIsTheExactSumOfItsWeights)
{
    std::minstd_rand random(11);
    const std::size_t width = 61;
    for (double period : {2.35, 4.5, 9.25, 32.0})
        for (unsigned channels : {1u, 3u})
        {
            SCOPED_TRACE("period " + std::to_string(period) + ", " + std::to_string(channels) + " channels");
            TurnedBoxKernel kernel;
            kernel.Set(period, period < 5.0 ? 45.0 : 15.0);
            ASSERT_TRUE(kernel.IsSet());
            kernel.Prepare(width * channels, channels);
            const int radius = kernel.Radius();
            std::vector<std::vector<unsigned char>> rows(2 * radius + 1, std::vector<unsigned char>(width * channels));
            for (auto& row : rows)
                for (auto& sample : row)
                    sample = static_cast<unsigned char>(random() % 3 == 0 ? 255 : random() % 256);
            std::vector<const unsigned char*> pointers;
            for (const auto& row : rows)
                pointers.push_back(row.data());
            std::vector<unsigned char> out(width * channels);
            kernel.Smooth(pointers.data(), out.data());
            for (std::size_t x = 0; x < width; ++x)
                for (unsigned c = 0; c < channels; ++c)
                {
                    std::uint64_t sum = 0;
                    for (int dy = -radius; dy <= radius; ++dy)
                        for (int dx = -radius; dx <= radius; ++dx)
                        {
                            const long column =
                                std::max(0L, std::min(static_cast<long>(width) - 1, static_cast<long>(x) + dx));
                            sum += static_cast<std::uint64_t>(kernel.Weight(dy, dx)) *
                                   rows[dy + radius][static_cast<std::size_t>(column) * channels + c];
                        }
                    ASSERT_EQ(out[x * channels + c], (sum + TurnedBoxKernel::TOTAL / 2) / TurnedBoxKernel::TOTAL)
                        << "pixel " << x << ", channel " << c;
                }
        }
}
}
