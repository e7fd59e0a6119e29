// A coarse screen whose fundamentals stand low in the spectrum while its
// harmonics stand out is read at its fundamental; harmonics with nothing
// below them stay a screen of their own.
#include "PatchFft.h"
#include "ScreenAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
const int N = static_cast<int>(adaptive::ANALYSIS_TILE);
const double PI = 3.14159265358979323846;

// Two screens whose lattices lie on the spectrum's bins: (10, 3), (-3, 10)
// at 16.7 degrees and (3, 10), (-10, 3) at 73.3, 128 / sqrt(109) = 12.26
// pixels per cell. Their harmonics (3, 2), (-2, 3), (3, -2) and (2, 3) lie
// sqrt(13) times as far out, 3.40 pixels per cell.
const double FUNDAMENTAL_PERIOD = N / std::sqrt(109.0);
const double HARMONIC_PERIOD = FUNDAMENTAL_PERIOD / std::sqrt(13.0);

struct HarmonicsCase
{
    const char* name;
    double fundamental; // amplitude of each fundamental's wave
    double period;      // the period read
};

class ScreenHarmonics : public ::testing::TestWithParam<HarmonicsCase>
{
};

TEST_P(ScreenHarmonics, AreTracedToTheFundamentalThatShows)
{
    const HarmonicsCase& c = GetParam();
    const int lattices[2][2][2] = {{{10, 3}, {-3, 10}}, {{3, 10}, {-10, 3}}};
    const int orders[4][2] = {{3, 2}, {-2, 3}, {3, -2}, {2, 3}};
    std::vector<std::vector<int>> waves; // frequency (u, v) and whether a fundamental
    for (const auto& lattice : lattices)
    {
        for (const auto& basis : lattice)
            waves.push_back({basis[0], basis[1], 1});
        for (const auto& order : orders)
            waves.push_back({order[0] * lattice[0][0] + order[1] * lattice[1][0],
                             order[0] * lattice[0][1] + order[1] * lattice[1][1], 0});
    }
    adaptive::PatchFft fft(adaptive::ANALYSIS_TILE);
    adaptive::ScreenSpectrum spectrum;
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 8.0f);
    std::vector<float> patch(static_cast<std::size_t>(N) * N);
    for (int count = 0; count < 12; ++count)
    {
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
            {
                double value = 128.0 + noise(random);
                for (const std::vector<int>& wave : waves)
                    value += (wave[2] ? c.fundamental : 6.0) * std::cos(2.0 * PI * (wave[0] * x + wave[1] * y) / N);
                patch[static_cast<std::size_t>(y) * N + x] = static_cast<float>(value);
            }
        spectrum.AddPatch(fft, patch.data(), N);
    }
    const adaptive::ScreenEstimate estimate = spectrum.Estimate();
    ASSERT_TRUE(estimate.screened) << "confidence " << estimate.confidence;
    EXPECT_NEAR(estimate.period, c.period, 0.03 * c.period);
}

INSTANTIATE_TEST_SUITE_P(
    Fundamentals, ScreenHarmonics,
    ::testing::Values(HarmonicsCase{"none_below_the_harmonics", 0.0, HARMONIC_PERIOD},
                      HarmonicsCase{"low_below_the_harmonics", 0.5, FUNDAMENTAL_PERIOD},
                      HarmonicsCase{"standing_out_themselves", 6.0, FUNDAMENTAL_PERIOD}),
    [](const ::testing::TestParamInfo<HarmonicsCase>& info) { return std::string(info.param.name); });
}
