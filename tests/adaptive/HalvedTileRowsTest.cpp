// The coarse spectra of the kept tile rows: centred on a tile row, and
// across it and the tile rows beside it in whole.
#include "HalvedTileRows.h"
#include "PatchFft.h"
#include "ScreenAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
const long long TILE = adaptive::ANALYSIS_TILE;

// Paper, with a 45 degree screen of 18.5 pixels per cell (65 lpi at 1200
// dpi) in the last `screened` rows of tile row 2 only.
class ScreenAtTheFarEnd
{
public:
    static const std::size_t WIDTH = 512;
    explicit ScreenAtTheFarEnd(long long screened) : m_rows(static_cast<std::size_t>(3 * TILE) * WIDTH, 230)
    {
        const double pi = std::acos(-1.0);
        const double frequency = 65.0 / 1200.0 / std::sqrt(2.0);
        for (long long y = 3 * TILE - screened; y < 3 * TILE; ++y)
            for (std::size_t x = 0; x < WIDTH; ++x)
            {
                const double u = static_cast<double>(x), v = static_cast<double>(y);
                const double dots = std::cos(2.0 * pi * frequency * (u + v)) + std::cos(2.0 * pi * frequency * (v - u));
                m_rows[static_cast<std::size_t>(y) * WIDTH + x] =
                    static_cast<unsigned char>(std::lround(130.0 + 50.0 * dots));
            }
    }
    void KeepInto(adaptive::HalvedTileRows& halved) const
    {
        halved.Clear(false);
        for (long long tile = 0; tile < 3; ++tile)
            halved.Keep(tile, [&](long long y) { return &m_rows[static_cast<std::size_t>(tile * TILE + y) * WIDTH]; },
                        WIDTH, 1);
    }

private:
    std::vector<unsigned char> m_rows;
};

TEST(CoarseSpectra, AcrossTheTileRowsBesideOneSeeAScreenThatTheCentredPatchesLeaveOut)
{
    const ScreenAtTheFarEnd page(TILE / 2);
    adaptive::HalvedTileRows halved;
    page.KeepInto(halved);
    adaptive::PatchFft fft(adaptive::ANALYSIS_TILE);
    EXPECT_FALSE(halved.CoarseAround(1, fft).Estimate().screened);
    const adaptive::ScreenEstimate across = halved.CoarseAcross(1, fft).Estimate();
    ASSERT_TRUE(across.screened) << "confidence " << across.confidence;
    EXPECT_NEAR(adaptive::RulingOf(across.period, 1200), 65.0, 0.03 * 65.0);
    // Without the tile rows on both sides kept there is nothing to add up.
    EXPECT_EQ(halved.CoarseAcross(2, fft).Patches(), 0u);
}
}
