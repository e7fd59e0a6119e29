// How the fine and the coarse estimate of an area make its screen.
#include "ScreenAnalysis.h"

#include <gtest/gtest.h>

namespace
{
// Whether the estimate counts as screened follows from its confidence, the threshold itself
// included, so a case cannot contradict itself. The angles are the same for both estimates and
// play no part in what the cases tell apart.
adaptive::ScreenEstimate EstimateOf(double period, double confidence)
{
    adaptive::ScreenEstimate estimate;
    estimate.period = period;
    estimate.confidence = confidence;
    estimate.screened = confidence >= adaptive::SCREEN_CONFIDENCE;
    estimate.angles = {15.0, 45.0, 75.0};
    return estimate;
}

struct CombineCase
{
    const char* name;
    double fine_period, fine_confidence;
    double coarse_period, coarse_confidence;
    bool screened;
    double period; // of the screen taken, where screened
};

class CombinedScreen : public ::testing::TestWithParam<CombineCase>
{
};

TEST_P(CombinedScreen, TakesTheScreenTheEvidenceShows)
{
    const CombineCase& c = GetParam();
    const adaptive::ScreenEstimate combined = adaptive::Combine(EstimateOf(c.fine_period, c.fine_confidence),
                                                                EstimateOf(c.coarse_period, c.coarse_confidence));
    EXPECT_EQ(combined.screened, c.screened);
    if (c.screened)
    {
        // The near-exact comparison shows which estimate's period was taken: 14.11 is the coarse
        // one, and neither 14.13 nor a mean of 14.12 would pass. Unscreened cases carry a 0.0 that
        // is not checked.
        EXPECT_DOUBLE_EQ(combined.period, c.period);
    }
}

// The first two cases share their periods and differ only in confidence: 0.17 with 0.24 makes a
// screen, 0.10 with 0.20 does not. The names become parts of test names, so they must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Estimates, CombinedScreen,
    ::testing::Values(CombineCase{"coarse_screen_seen_by_both", 14.13, 0.17, 14.11, 0.24, true, 14.11},
                      CombineCase{"both_weak_together_too", 14.13, 0.10, 14.11, 0.20, false, 0.0},
                      CombineCase{"periods_disagree", 2.88, 0.20, 18.42, 0.24, false, 0.0},
                      // A harmonic of a finer screen, seen by both, is no coarse screen.
                      CombineCase{"short_period_seen_by_both", 6.31, 0.22, 6.33, 0.16, false, 0.0},
                      CombineCase{"fine_sees_nothing", 0.0, 0.0, 14.11, 0.30, false, 0.0},
                      CombineCase{"coarse_screen_found", 2.88, 0.20, 18.48, 0.55, true, 18.48},
                      CombineCase{"fine_screen_stands", 3.5, 0.60, 7.0, 0.10, true, 3.5}),
    [](const ::testing::TestParamInfo<CombineCase>& info) { return std::string(info.param.name); });
}
