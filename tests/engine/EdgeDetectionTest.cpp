/*
 * Tests the engine's edge detection from its small helpers up to the full step for one pixel
 * position. minMax decides whether eight samples are flat, medianValueCalculation finds the
 * threshold of a 3 by 3 lattice, and ccFlag tells whether its dark or bright samples fall apart.
 * The fixture then fills the engine's 7 by 11 window by hand and calls realEdgeDetection, which
 * leaves new flags in the pending entries, moves older ones through two history rows and returns a
 * count of flags nearby. Positions run from 1 to WIDTH, and state carries over from one call to
 * the next.
 */
#include "EngineProbe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// ---- minMax ----------------------------------------------------------------

TEST(MinMax, SpreadOfTenIsFlatElevenIsNotWhereverTheExtremesStand)
{
    EngineProbe engine;
    for (int low = 0; low < 8; ++low)
        for (int high = 0; high < 8; ++high)
        {
            if (low == high)
                continue;
            SCOPED_TRACE(::testing::Message() << "minimum at " << low << ", maximum at " << high);
            for (int spread : {10, 11})
            {
                // The background of 105 lies between both extremes, so the spread is exactly high
                // minus low: 110 - 100 is still flat at threshold 10, and 111 - 100 is not.
                unsigned char r[8] = {105, 105, 105, 105, 105, 105, 105, 105};
                r[low] = 100;
                r[high] = static_cast<unsigned char>(100 + spread);
                EXPECT_EQ(engine.minMax(10, r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]), spread == 10);
            }
        }
}

TEST(MinMax, ThresholdIsSigned)
{
    EngineProbe engine;
    EXPECT_TRUE(engine.minMax(0, 7, 7, 7, 7, 7, 7, 7, 7));
    // A spread of 0 is not within -1. Were the threshold narrowed to an unsigned byte, -1 would
    // become 255 and this would pass as flat.
    EXPECT_FALSE(engine.minMax(-1, 7, 7, 7, 7, 7, 7, 7, 7));
    EXPECT_TRUE(engine.minMax(255, 0, 255, 0, 255, 0, 255, 0, 255));
}

// ---- medianValueCalculation --------------------------------------------------

struct MedianCase
{
    const char* name;
    int samples[9];
    int median;
    bool unique;
};

// The median stands only if its value occurs once among the nine. Otherwise the result is the
// rounded mean of the eight samples around the centre: in the second row 360 / 8 = 45, in the last
// 12 / 8 = 1.5, which becomes 2.
const MedianCase MEDIANS[] = {
    {"nine distinct values", {90, 10, 80, 20, 70, 30, 60, 40, 50}, 50, true},
    {"middle value twice", {10, 20, 30, 40, 50, 50, 60, 70, 80}, 45, false},
    {"nine equal values", {77, 77, 77, 77, 77, 77, 77, 77, 77}, 77, false},
    {"bright centre on black", {0, 0, 0, 0, 255, 0, 0, 0, 0}, 0, false},
    {"middle value once among ties", {5, 5, 5, 5, 9, 12, 12, 12, 12}, 9, true},
    {"fallback rounds the mean of the ring", {1, 1, 1, 1, 200, 2, 2, 2, 2}, 2, false},
};

TEST(MedianValueCalculation, Table)
{
    EngineProbe engine;
    for (const MedianCase& row : MEDIANS)
    {
        SCOPED_TRACE(row.name);
        const int* s = row.samples;
        int median = -1;
        const bool unique = engine.medianValueCalculation(median, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8]);
        EXPECT_EQ(median, row.median);
        EXPECT_EQ(unique, row.unique);
    }
}

// ---- ccFlag ----------------------------------------------------------------

// Rows s1 s2 s3 / s4 s5 s6 / s7 s8 s9: 'L' below the median, 'H' above it,
// 'M' equal to it (in both sets).
struct ConnectivityCase
{
    const char* pattern;
    int unique;
    int low;
    int high;
};

// With unique 0 a flag of 1 means that the set lies in separate pieces. Samples that touch only at
// a corner are not joined: in LHH/HLH/HHH the dark corner and the dark centre are two pieces, so
// low is 1. Some patterns appear twice because unique can change the high flag for the same
// samples.
const ConnectivityCase CONNECTIVITY[] = {
    {"LHH/HHH/HHL", 0, 1, 0},  // dark corners apart
    {"LHH/HHH/HHL", 1, 1, 1},
    {"LLH/HHH/HHH", 1, 0, 1},  // dark pair together; bright row with a branch
    {"LLH/HHH/HHH", 0, 0, 0},
    {"LHH/HLH/HHH", 0, 1, 0},  // dark centre with a dark corner cut off
    {"LLH/HLH/HHH", 0, 0, 0},
    {"HLH/HLH/HLH", 0, 0, 1},  // dark column: the bright sides fall apart
    {"HLH/HLH/HLH", 1, 0, 1},
    {"HLL/HHH/LHL", 1, 1, 1},  // bright row through the centre with a branch
    {"HLL/HHH/LHL", 0, 1, 0},
    {"LLL/HHH/LLL", 1, 1, 0},  // bright row alone
    {"HHH/HHH/LLL", 1, 0, 0},  // upper two rows bright: an edge
    {"HHH/MMM/LLL", 1, 0, 0},  // the median row belongs to both pieces
    {"LHL/HHH/LHL", 1, 1, 1},  // bright cross
    {"LHL/HHH/LHL", 0, 1, 0},
    {"MMM/MMM/MMM", 0, 0, 0},
    {"MMM/MMM/MMM", 1, 0, 1},
    {"LLL/LHL/LLL", 1, 0, 0},  // a bright dot is one piece, its ring another
    {"HHH/HLH/HHH", 1, 0, 0},
    {"LHL/HLH/LHL", 0, 1, 1},  // checkerboard: both sets in pieces
};

TEST(CcFlag, Table)
{
    EngineProbe engine;
    for (const ConnectivityCase& row : CONNECTIVITY)
    {
        SCOPED_TRACE(::testing::Message() << row.pattern << ", unique " << row.unique);
        // A pattern must hold exactly nine letters besides the slashes, since i runs on without a
        // bound. The letters become 50, 100 and 150 around the median of 100 passed below.
        unsigned char s[9];
        int i = 0;
        for (const char* p = row.pattern; *p; ++p)
            if (*p != '/')
                s[i++] = *p == 'L' ? 50 : *p == 'H' ? 150 : 100;
        // Starting at -1 shows that ccFlag writes both results, even when they are 0.
        int low = -1, high = -1;
        EXPECT_EQ(engine.ccFlag(100, row.unique, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], &low, &high), 1);
        EXPECT_EQ(low, row.low);
        EXPECT_EQ(high, row.high);
    }
}

// ---- realEdgeDetection -----------------------------------------------------

const int WIDTH = 8;

// Each flag vector holds two history rows of WIDTH + 1 entries: position p of row 0 is at [p], and
// of row 1 at [WIDTH + 1 + p]. GoogleTest builds a new fixture for each test, so the history
// starts at zero.
class EdgeDetection : public ::testing::Test
{
protected:
    EngineProbe engine;
    std::vector<unsigned char> low = std::vector<unsigned char>(2 * (WIDTH + 1), 0);
    std::vector<unsigned char> high = std::vector<unsigned char>(2 * (WIDTH + 1), 0);

    // Handles one position and returns the number of flags around it, taken from whichever of the
    // low and high sets has more.
    int Detect(int position)
    {
        return engine.realEdgeDetection(WIDTH, position, low.data(), high.data(), engine.m_byPendingLow,
                                        engine.m_byPendingHigh);
    }

    // The flags found by the last call are the newest pending entries.
    int NewLow() const { return engine.m_byPendingLow[1]; }
    int NewHigh() const { return engine.m_byPendingHigh[1]; }

    void Fill(int value) { EngineProbe::FillWindow(engine.m_nWindowY, value); }

    // Columns 0 to 5 are dark and 6 to 10 bright, so the centre column 6 is the first bright one.
    void VerticalStep()
    {
        for (auto& row : engine.m_nWindowY)
            for (int column = 0; column < 11; ++column)
                row[column] = column <= 5 ? 30 : 220;
    }
};

TEST_F(EdgeDetection, BelowThreeHundredDpiFindsNothingAndKeepsTheFlatFlags)
{
    engine.Create(299, 1);
    VerticalStep();
    // The two flags get different values, so that either an overwrite or a copy from one to the
    // other would show.
    engine.m_nFlat = 1;
    engine.m_nFlatNext = 0;
    for (int position = 1; position <= WIDTH; ++position)
        EXPECT_EQ(Detect(position), 0);
    EXPECT_EQ(engine.m_nFlat, 1);
    EXPECT_EQ(engine.m_nFlatNext, 0);
}

// A lone bright sample at [2][4] lies in the far detection ring only.
TEST_F(EdgeDetection, ResolutionSelectsTheBranch)
{
    // 599 and 600 stand on either side of the switch between the near and the far ring.
    for (unsigned int dpi : {300u, 599u, 600u, 1200u})
    {
        SCOPED_TRACE(dpi);
        engine.Create(dpi, 1);
        Fill(100);
        engine.m_nWindowY[2][4] = 200;
        Detect(3);
        const int expected = dpi >= 600 ? 1 : 0;
        EXPECT_EQ(NewLow(), expected);
        EXPECT_EQ(NewHigh(), expected);
    }
}

TEST_F(EdgeDetection, UniformWindowIsFlat)
{
    for (unsigned int dpi : {300u, 600u})
    {
        SCOPED_TRACE(dpi);
        engine.Create(dpi, 1);
        Fill(128);
        // The flat result reaches m_nFlat one call late: the first call moves this 0 there and
        // stores 1 in m_nFlatNext, and the second call moves that 1 on.
        engine.m_nFlatNext = 0;
        Detect(3);
        EXPECT_EQ(NewLow(), 0);
        EXPECT_EQ(NewHigh(), 0);
        EXPECT_EQ(engine.m_nFlat, 0);
        EXPECT_EQ(engine.m_nFlatNext, 1);
        Detect(4);
        EXPECT_EQ(engine.m_nFlat, 1);
    }
}

// Cells are row and column in the window, listed without the centre they surround.
struct Ring
{
    unsigned int dpi;
    std::vector<std::pair<int, int>> cells;
};

// Both rings lie around [4][6]. At 600 dpi the cells are two samples away from it, at 300 dpi they
// are its direct neighbours.
const Ring DETECTION_RINGS[] = {
    {600, {{2, 4}, {2, 6}, {2, 8}, {4, 4}, {4, 8}, {6, 4}, {6, 6}, {6, 8}}},
    {300, {{3, 5}, {3, 6}, {3, 7}, {4, 5}, {4, 7}, {5, 5}, {5, 6}, {5, 7}}},
};

// The same two shapes one row higher, around [3][6].
const Ring FLAT_RINGS[] = {
    {600, {{1, 4}, {1, 6}, {1, 8}, {3, 4}, {3, 8}, {5, 4}, {5, 6}, {5, 8}}},
    {300, {{2, 5}, {2, 6}, {2, 7}, {3, 5}, {3, 7}, {4, 5}, {4, 6}, {4, 7}}},
};

// One sample 11 above a uniform background makes the detection centre
// non-flat; none of the lattices then splits apart, so both flags stand.
TEST_F(EdgeDetection, DetectionRingDecidesWhetherTheLatticesRun)
{
    for (const Ring& ring : DETECTION_RINGS)
        for (const auto& [row, column] : ring.cells)
            for (int rise : {10, 11})
            {
                SCOPED_TRACE(::testing::Message() << ring.dpi << " dpi, [" << row << "][" << column << "] +" << rise);
                engine.Create(ring.dpi, 1);
                Fill(100);
                engine.m_nWindowY[row][column] = 100 + rise;
                Detect(3);
                EXPECT_EQ(NewLow(), rise == 11 ? 1 : 0);
                EXPECT_EQ(NewHigh(), rise == 11 ? 1 : 0);
            }
}

// Moves one raised sample through the flat ring. A rise of 10 keeps the window flat, and 11 on a
// single cell is enough to clear the flag, which shows that each listed cell is read.
TEST_F(EdgeDetection, FlatRingDecidesTheFlatFlag)
{
    for (const Ring& ring : FLAT_RINGS)
        for (const auto& [row, column] : ring.cells)
            for (int rise : {10, 11})
            {
                SCOPED_TRACE(::testing::Message() << ring.dpi << " dpi, [" << row << "][" << column << "] +" << rise);
                engine.Create(ring.dpi, 1);
                Fill(100);
                engine.m_nWindowY[row][column] = 100 + rise;
                Detect(3);
                EXPECT_EQ(engine.m_nFlatNext, rise == 10 ? 1 : 0);
            }
}

TEST_F(EdgeDetection, CentresAreLeftOutOfTheirRings)
{
    for (unsigned int dpi : {300u, 600u})
    {
        SCOPED_TRACE(dpi);
        engine.Create(dpi, 1);
        Fill(100);
        // At 300 dpi this cell belongs to the flat ring, so only the new edge flags are checked
        // here. Likewise [3][6] below is part of the detection ring, and there only the flat flag
        // is checked.
        engine.m_nWindowY[4][6] = 250;
        Detect(3);
        EXPECT_EQ(NewLow(), 0);
        EXPECT_EQ(NewHigh(), 0);
        Fill(100);
        engine.m_nWindowY[3][6] = 0;
        Detect(4);
        EXPECT_EQ(engine.m_nFlatNext, 1);
    }
}

// Rows 0 to 3 are dark and 4 to 6 bright, so the detection centre in row 4 lies just past the
// step. Taking the array by reference keeps its 7 by 11 size in the type.
void HorizontalStep(int (&window)[7][11])
{
    for (int row = 0; row < 7; ++row)
        for (int column = 0; column < 11; ++column)
            window[row][column] = row <= 3 ? 30 : 220;
}

// A dark line one sample wide through the centre column. It cuts the bright samples into two
// sides, as HLH/HLH/HLH does in the ccFlag table, and that is what removes the high flag.
void DarkColumn(int (&window)[7][11])
{
    for (auto& row : window)
        for (int column = 0; column < 11; ++column)
            row[column] = column == 6 ? 30 : 220;
}

TEST_F(EdgeDetection, StepsAreRealEdgesInBothBranches)
{
    for (unsigned int dpi : {300u, 600u})
    {
        SCOPED_TRACE(dpi);
        engine.Create(dpi, 1);
        VerticalStep();
        Detect(3);
        EXPECT_EQ(NewLow(), 1);
        EXPECT_EQ(NewHigh(), 1);
        EXPECT_EQ(engine.m_nFlatNext, 0);
        HorizontalStep(engine.m_nWindowY);
        Detect(4);
        EXPECT_EQ(NewLow(), 1);
        EXPECT_EQ(NewHigh(), 1);
    }
}

TEST_F(EdgeDetection, ThinDarkLineKeepsOnlyTheLowFlag)
{
    engine.Create(300, 1);
    DarkColumn(engine.m_nWindowY);
    Detect(3);
    EXPECT_EQ(NewLow(), 1);
    EXPECT_EQ(NewHigh(), 0);
}

TEST_F(EdgeDetection, FullNeighbourhoodCountsNine)
{
    engine.Create(600, 1);
    VerticalStep();
    const int position = 4;
    // The neighbourhood reaches from two positions back to the current one. Three flags in each
    // history row, two pending and the new one make 9.
    for (int p = position - 2; p <= position; ++p)
        for (std::vector<unsigned char>* flags : {&low, &high})
        {
            (*flags)[p] = 1;
            (*flags)[WIDTH + 1 + p] = 1;
        }
    engine.m_byPendingLow[0] = engine.m_byPendingLow[1] = 1;
    engine.m_byPendingHigh[0] = engine.m_byPendingHigh[1] = 1;
    EXPECT_EQ(Detect(position), 9);
}

// The thin dark line gives a new low flag and no new high flag.
TEST_F(EdgeDetection, CountIsTheLargerOfTheTwoSets)
{
    engine.Create(300, 1);
    DarkColumn(engine.m_nWindowY);
    // The low set has these three flags and the new one, which makes 4, while the high set has
    // none.
    low[1] = low[2] = low[3] = 1;
    EXPECT_EQ(Detect(3), 4);

    std::fill(low.begin(), low.end(), 0);
    // The first call left its low flag pending. With it cleared, the low set holds only the new
    // flag against six high ones.
    engine.m_byPendingLow[0] = engine.m_byPendingLow[1] = 0;
    for (int p = 2; p <= 4; ++p)
        high[p] = high[WIDTH + 1 + p] = 1;
    EXPECT_EQ(Detect(4), 6);
}

TEST_F(EdgeDetection, FirstPositionCountsOnlyPositionsZeroAndOne)
{
    engine.Create(600, 1);
    VerticalStep();
    std::fill(low.begin(), low.end(), 1);
    std::fill(high.begin(), high.end(), 1);
    // Both pending entries are set although only [1] may count here: position 1 has no second
    // neighbour to its left, and counting [0] as well would give 7.
    engine.m_byPendingLow[0] = engine.m_byPendingLow[1] = 1;
    engine.m_byPendingHigh[0] = engine.m_byPendingHigh[1] = 1;
    // New flag, pending[1] and both history rows at positions 0 and 1.
    EXPECT_EQ(Detect(1), 6);
}

TEST_F(EdgeDetection, LastPositionHasNoFlagOfItsOwn)
{
    engine.Create(600, 1);
    VerticalStep();
    std::fill(low.begin(), low.end(), 1);
    std::fill(high.begin(), high.end(), 1);
    // The last entry of each vector, which is position WIDTH of row 1. It is cleared so that only
    // the handling of row 0 decides the count.
    low[2 * WIDTH + 1] = high[2 * WIDTH + 1] = 0;
    engine.m_byPendingLow[0] = engine.m_byPendingLow[1] = 1;
    engine.m_byPendingHigh[0] = engine.m_byPendingHigh[1] = 1;
    // Position width of row 0 is cleared before counting: 2 pending flags and
    // 4 history flags remain.
    EXPECT_EQ(Detect(WIDTH), 6);
    EXPECT_EQ(NewLow(), 0);
    EXPECT_EQ(NewHigh(), 0);
    EXPECT_EQ(low[WIDTH], 0);
    EXPECT_EQ(high[WIDTH], 0);
}

// Over one line the flags of every position reach row 0, and what row 0 held
// moves to row 1.
TEST_F(EdgeDetection, FlagsMoveThroughTheHistoryOverALine)
{
    engine.Create(300, 1);
    DarkColumn(engine.m_nWindowY);
    for (int p = 0; p <= WIDTH; ++p)
    {
        // Low and high start as opposite patterns, so a flag written to the wrong set or shifted
        // by one position would show.
        low[p] = static_cast<unsigned char>(p % 2);
        high[p] = static_cast<unsigned char>(1 - p % 2);
    }
    low[WIDTH] = high[WIDTH] = 0;
    // Row 0 is copied first because the calls below overwrite it while they move its flags on.
    const std::vector<unsigned char> lowBefore(low.begin(), low.begin() + WIDTH + 1);
    const std::vector<unsigned char> highBefore(high.begin(), high.begin() + WIDTH + 1);
    for (int position = 1; position <= WIDTH; ++position)
        Detect(position);
    // The dark column gives a low flag and no high flag at positions 1 to 7. Position 0 takes the
    // pending entry from before the line, which is 0, and position WIDTH gets no flag.
    std::vector<unsigned char> lowRow0(WIDTH + 1, 1), highRow0(WIDTH + 1, 0);
    lowRow0[0] = lowRow0[WIDTH] = 0;
    highRow0[0] = highRow0[WIDTH] = 0;
    EXPECT_EQ(std::vector<unsigned char>(low.begin(), low.begin() + WIDTH + 1), lowRow0);
    EXPECT_EQ(std::vector<unsigned char>(high.begin(), high.begin() + WIDTH + 1), highRow0);
    // The comparison leaves out position WIDTH of row 1, so it covers positions 0 to 7 only.
    EXPECT_EQ(std::vector<unsigned char>(low.begin() + WIDTH + 1, low.end() - 1),
              std::vector<unsigned char>(lowBefore.begin(), lowBefore.end() - 1));
    EXPECT_EQ(std::vector<unsigned char>(high.begin() + WIDTH + 1, high.end() - 1),
              std::vector<unsigned char>(highBefore.begin(), highBefore.end() - 1));
    // After the line [0] holds the flag of position 7 and [1] that of position 8, the last one,
    // which is 0.
    EXPECT_EQ(engine.m_byPendingLow[0], 1);
    EXPECT_EQ(engine.m_byPendingLow[1], 0);
    EXPECT_EQ(engine.m_byPendingHigh[0], 0);
    EXPECT_EQ(engine.m_byPendingHigh[1], 0);
}
}
