// A coarse screen whose fundamentals stand low in the spectrum while its
// harmonics stand out is read at its fundamental; harmonics with nothing
// below them stay a screen of their own. Beside a screen whose fundamentals
// stand out, one of each other screen's fundamentals is enough.
// A coarse screen in halved patches whose peaks all stand low is read by
// the many harmonics it shows.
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

struct Wave
{
    int u, v; // frequency in bins
    double amplitude;
};

// The summed spectrum of 12 patches of the waves on noise, read as a
// spectrum of that scale.
adaptive::ScreenSpectrum SpectrumOfWaves(const std::vector<Wave>& waves, unsigned seed, unsigned scale = 1)
{
    adaptive::PatchFft fft(adaptive::ANALYSIS_TILE);
    adaptive::ScreenSpectrum spectrum(scale);
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 8.0f);
    std::vector<float> patch(static_cast<std::size_t>(N) * N);
    for (int count = 0; count < 12; ++count)
    {
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
            {
                double value = 128.0 + noise(random);
                for (const Wave& wave : waves)
                    value += wave.amplitude * std::cos(2.0 * PI * (wave.u * x + wave.v * y) / N);
                patch[static_cast<std::size_t>(y) * N + x] = static_cast<float>(value);
            }
        spectrum.AddPatch(fft, patch.data(), N);
    }
    return spectrum;
}

// The waves read as a screen of that period, within 3 %.
void ExpectScreenOfPeriod(const std::vector<Wave>& waves, unsigned seed, double period)
{
    const adaptive::ScreenEstimate estimate = SpectrumOfWaves(waves, seed).Estimate();
    ASSERT_TRUE(estimate.screened) << "confidence " << estimate.confidence;
    EXPECT_NEAR(estimate.period, period, 0.03 * period);
}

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
    std::vector<Wave> waves;
    for (const auto& lattice : lattices)
    {
        for (const auto& basis : lattice)
            waves.push_back({basis[0], basis[1], c.fundamental});
        for (const auto& order : orders)
            waves.push_back({order[0] * lattice[0][0] + order[1] * lattice[1][0],
                             order[0] * lattice[0][1] + order[1] * lattice[1][1], 6.0});
    }
    ExpectScreenOfPeriod(waves, 7, c.period);
}

INSTANTIATE_TEST_SUITE_P(
    Fundamentals, ScreenHarmonics,
    ::testing::Values(HarmonicsCase{"none_below_the_harmonics", 0.0, HARMONIC_PERIOD},
                      HarmonicsCase{"low_below_the_harmonics", 0.5, FUNDAMENTAL_PERIOD},
                      HarmonicsCase{"standing_out_themselves", 6.0, FUNDAMENTAL_PERIOD}),
    [](const ::testing::TestParamInfo<HarmonicsCase>& info) { return std::string(info.param.name); });

// Three screens whose lattices lie on the spectrum's bins at sqrt(325)
// bins, 7.1 pixels per cell: (18, 1), (15, 10) and (6, 17) with their
// partners 90 degrees on. Their (1, 1) harmonics, sqrt(2) times as far out,
// stand out; of the fundamentals the first screen's may stand out too, and
// of the others only one wave each shows, low.
const double THREE_SCREENS_PERIOD = N / std::sqrt(325.0);

struct LighterInksCase
{
    const char* name;
    bool first_stands_out;
    double period; // the period read
};

class LighterInks : public ::testing::TestWithParam<LighterInksCase>
{
};

TEST_P(LighterInks, AreTracedToTheirFundamentalBesideAScreenThatStandsOut)
{
    const LighterInksCase& c = GetParam();
    const int bases[3][2] = {{18, 1}, {15, 10}, {6, 17}};
    std::vector<Wave> waves;
    for (int s = 0; s < 3; ++s)
    {
        const int a = bases[s][0], b = bases[s][1];
        const bool standing = s == 0 && c.first_stands_out;
        waves.push_back({a, b, standing ? 6.0 : 0.5});
        if (standing)
            waves.push_back({-b, a, 6.0});
        waves.push_back({a - b, a + b, 6.0});
        waves.push_back({a + b, b - a, 6.0});
    }
    ExpectScreenOfPeriod(waves, 11, c.period);
}

INSTANTIATE_TEST_SUITE_P(
    Fundamentals, LighterInks,
    ::testing::Values(LighterInksCase{"one_standing_out", true, THREE_SCREENS_PERIOD},
                      LighterInksCase{"none_standing_out", false, THREE_SCREENS_PERIOD / std::sqrt(2.0)}),
    [](const ::testing::TestParamInfo<LighterInksCase>& info) { return std::string(info.param.name); });

// A coarse screen in halved patches, 24.5 pixels a cell: its lattice (10, 3),
// (-3, 10) and, where it has them, eight harmonics with their partners 90
// degrees on, every peak standing only about 20 times above its ring. Its
// harmonics' peaks make it a screen; its fundamentals alone do not.
struct CoarseHarmonicsCase
{
    const char* name;
    int orders; // the fundamental and the harmonics after it
    bool screened;
};

class CoarseHarmonics : public ::testing::TestWithParam<CoarseHarmonicsCase>
{
};

TEST_P(CoarseHarmonics, ManyPeaksOfLowLatticesMakeAScreen)
{
    const CoarseHarmonicsCase& c = GetParam();
    const int orders[9][2] = {{1, 0}, {1, 1}, {2, 0}, {2, 1}, {1, 2}, {3, 0}, {2, 2}, {3, 1}, {1, 3}};
    const int a = 10, b = 3;
    std::vector<Wave> waves;
    for (int k = 0; k < c.orders; ++k)
    {
        const int u = orders[k][0] * a - orders[k][1] * b, v = orders[k][0] * b + orders[k][1] * a;
        waves.push_back({u, v, 0.8});
        waves.push_back({-v, u, 0.8});
    }
    const adaptive::ScreenEstimate estimate = SpectrumOfWaves(waves, 5, 2).Estimate();
    EXPECT_LT(estimate.confidence, adaptive::FEW_CELLS_SCREEN_CONFIDENCE);
    ASSERT_EQ(estimate.screened, c.screened) << "confidence " << estimate.confidence;
    const double period = 2.0 * N / std::sqrt(109.0);
    EXPECT_NEAR(estimate.period, period, 0.03 * period);
}

INSTANTIATE_TEST_SUITE_P(
    Halved, CoarseHarmonics,
    ::testing::Values(CoarseHarmonicsCase{"fundamentals_alone", 1, false},
                      CoarseHarmonicsCase{"with_eight_harmonics", 9, true}),
    [](const ::testing::TestParamInfo<CoarseHarmonicsCase>& info) { return std::string(info.param.name); });
}
