/*
 * Checks the last stage for a pixel: choosing a smoothing kernel from the detection count,
 * applying it to the window around row 3, column 5, and writing grey or RGB. The tests plant
 * window contents and threshold tables in the engine and then call the stage directly, without the
 * stages that normally come before it. The colour fixture builds on the grey one and adds the
 * saturation test and the chroma pair carried over to the last column. Threshold tables set by
 * hand last until Create or another assignment replaces them.
 */
#include "ColourConversion.h"
#include "EngineProbe.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
const int WIDTH = 16;
// A column and a line count at which smoothing applies, clear of the borders and of the first
// rows.
const int SMOOTHED_X = 6;
const int SMOOTHED_LINE = 6;

// Thresholds that force one choice for a count of 0.
const unsigned char CHOOSE_K7[3] = {1, 1, 1};
// Entries are tried in order and the first one above the count wins: 0 is not below 0 but is below
// 1, so the second choice, K5, is taken.
const unsigned char CHOOSE_K5[3] = {0, 1, 1};
const unsigned char CHOOSE_K3[3] = {0, 0, 1};
const unsigned char CHOOSE_CENTRE[3] = {0, 0, 0};

// The weights add up to 64, sixteen cells of 2 and thirty-two of 1, which matches the shift by 6.
// The centre pixel itself counts for nothing.
const int K7[7][7] = {
    {2, 1, 2, 1, 2, 1, 2}, {1, 1, 1, 1, 1, 1, 1}, {2, 1, 2, 1, 2, 1, 2}, {1, 1, 1, 0, 1, 1, 1},
    {2, 1, 2, 1, 2, 1, 2}, {1, 1, 1, 1, 1, 1, 1}, {2, 1, 2, 1, 2, 1, 2},
};
// Eight cells of 2 and sixteen of 1 add up to 32, matching the shift by 5.
const int K5[5][5] = {
    {2, 1, 2, 1, 2}, {1, 1, 1, 1, 1}, {2, 1, 0, 1, 2}, {1, 1, 1, 1, 1}, {2, 1, 2, 1, 2},
};

class PixelEnhancement : public ::testing::Test
{
protected:
    EngineProbe engine;

    // Replaces the engine's grey thresholds, so a test of the tables chosen by Create must call
    // the stage itself.
    int Mono(const unsigned char* thresholds, int count = 0, int x = SMOOTHED_X, int line = SMOOTHED_LINE)
    {
        engine.m_pMonoTh = thresholds;
        unsigned char out = 0;
        engine.imageEnhancementMono(count, x, line, &out, WIDTH);
        return out;
    }

    // Value by Chebyshev distance from the centre: every kernel gives its own
    // result (K7 63, K5 125, K3 200, centre 50).
    void Rings()
    {
        // K7 gives the inner ring a weight of 12 and the next one 16: 12 * 200 + 16 * 100 = 4000,
        // and (4000 + 32) >> 6 = 63. K5 weighs them 8 and 24, again 4000, and (4000 + 16) >> 5 =
        // 125.
        const int byDistance[4] = {50, 200, 100, 0};
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                engine.m_nWindowY[3 + dy][5 + dx] = byDistance[std::max(std::abs(dy), std::abs(dx))];
    }
};

TEST_F(PixelEnhancement, KernelWeightsByPosition)
{
    struct Kernel
    {
        const char* name;
        const unsigned char* thresholds;
        int radius;
        int shift;
    };
    const Kernel kernels[] = {{"K7", CHOOSE_K7, 3, 6}, {"K5", CHOOSE_K5, 2, 5}, {"K3", CHOOSE_K3, 1, 3}};
    for (const Kernel& kernel : kernels)
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
            {
                SCOPED_TRACE(::testing::Message() << kernel.name << " at (" << dy << ", " << dx << ")");
                EngineProbe::FillWindow(engine.m_nWindowY, 0);
                // One bright cell in a black window makes the output depend on that cell's weight
                // alone.
                engine.m_nWindowY[3 + dy][5 + dx] = 255;
                int weight = 0;
                // Cells beyond the kernel's radius must have no influence, so their weight stays
                // 0.
                const bool inside = std::abs(dy) <= kernel.radius && std::abs(dx) <= kernel.radius;
                if (inside && kernel.radius == 3)
                    weight = K7[dy + 3][dx + 3];
                else if (inside && kernel.radius == 2)
                    weight = K5[dy + 2][dx + 2];
                else if (inside)
                    weight = dy == 0 && dx == 0 ? 0 : 1;
                // Half the divisor is added before the shift. Weight 2 in K7 gives (510 + 32) >> 6
                // = 8, and weight 1 in K3 gives (255 + 4) >> 3 = 32.
                EXPECT_EQ(Mono(kernel.thresholds), (255 * weight + (1 << (kernel.shift - 1))) >> kernel.shift);
            }
}

TEST_F(PixelEnhancement, KernelRounding)
{
    // An even area must keep its level, which holds only if the weights add up to the divisor.
    EngineProbe::FillWindow(engine.m_nWindowY, 100);
    EXPECT_EQ(Mono(CHOOSE_K7), 100);
    EXPECT_EQ(Mono(CHOOSE_K5), 100);
    EXPECT_EQ(Mono(CHOOSE_K3), 100);

    EngineProbe::FillWindow(engine.m_nWindowY, 128);
    // The two values lie on either side of a rounding step: (1020 + 4) >> 3 = 128, but (1019 + 4)
    // >> 3 = 127.
    engine.m_nWindowY[2][4] = 124;  // neighbours sum to 1020
    EXPECT_EQ(Mono(CHOOSE_K3), 128);
    engine.m_nWindowY[2][4] = 123;  // 1019
    EXPECT_EQ(Mono(CHOOSE_K3), 127);

    EngineProbe::FillWindow(engine.m_nWindowY, 0);
    // Ones on the sixteen cells of weight 2 sum to 32, exactly half the divisor, which has to
    // round up.
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
            engine.m_nWindowY[3 + dy][5 + dx] = K7[dy + 3][dx + 3] == 2 ? 1 : 0;
    EXPECT_EQ(Mono(CHOOSE_K7), 1);  // 32 + 32 >> 6
    EngineProbe::FillWindow(engine.m_nWindowY, 0);
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            engine.m_nWindowY[3 + dy][5 + dx] = K5[dy + 2][dx + 2] == 2 ? 1 : 0;
    EXPECT_EQ(Mono(CHOOSE_K5), 1);  // 16 + 16 >> 5

    EngineProbe::FillWindow(engine.m_nWindowY, 0);
    // Only the centre is bright. The three kernels ignore it, and passing the pixel through is the
    // one choice that returns it.
    engine.m_nWindowY[3][5] = 255;
    EXPECT_EQ(Mono(CHOOSE_K7), 0);
    EXPECT_EQ(Mono(CHOOSE_K5), 0);
    EXPECT_EQ(Mono(CHOOSE_K3), 0);
    EXPECT_EQ(Mono(CHOOSE_CENTRE), 255);
}

struct ThresholdCase
{
    unsigned int dpi;
    int results[10];  // by detection count 0 … 9
};

// The results 63, 125, 200 and 50 stand for K7, K5, K3 and the unsmoothed centre. At 600 dpi the
// choice changes at counts 3, 4 and 5, from 300 dpi at 3 and 5, and below 300 the count has no
// effect.
const ThresholdCase THRESHOLDS[] = {
    {600, {63, 63, 63, 125, 200, 50, 50, 50, 50, 50}},
    {599, {125, 125, 125, 200, 200, 50, 50, 50, 50, 50}},
    {300, {125, 125, 125, 200, 200, 50, 50, 50, 50, 50}},
    {299, {200, 200, 200, 200, 200, 200, 200, 200, 200, 200}},
};

TEST_F(PixelEnhancement, ResolutionAndCountChooseTheKernel)
{
    for (const ThresholdCase& row : THRESHOLDS)
    {
        // Create selects the threshold tables for the resolution, so the stage is called directly
        // below and not through Mono, which would overwrite them.
        engine.Create(row.dpi, 1);
        Rings();
        for (int count = 0; count <= 9; ++count)
        {
            SCOPED_TRACE(::testing::Message() << row.dpi << " dpi, count " << count);
            unsigned char out = 0;
            engine.imageEnhancementMono(count, SMOOTHED_X, SMOOTHED_LINE, &out, WIDTH);
            EXPECT_EQ(out, row.results[count]);
        }
    }
}

TEST_F(PixelEnhancement, PassThroughAtBordersFirstRowsAndFlatAreas)
{
    Rings();
    struct Case
    {
        const char* name;
        int x;
        int line;
        int flat;
        bool smoothed;
    };
    // Cases come in pairs on either side of a limit: smoothing runs from column 4 to the last but
    // one and from line count 6, unless the area is flat.
    const Case cases[] = {
        {"column 3", 3, 6, 0, false},      {"column 4", 4, 6, 0, true},
        {"last but one column", WIDTH - 2, 6, 0, true},
        {"last column", WIDTH - 1, 6, 0, false}, {"line count 5", 6, 5, 0, false},
        {"line count 6", 6, 6, 0, true},   {"flat", 6, 6, 1, false},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        engine.m_nFlat = row.flat;
        EXPECT_EQ(Mono(CHOOSE_K3, 0, row.x, row.line), row.smoothed ? 200 : 50);
        unsigned char rgb[3] = {};
        engine.imageEnhancementColor(0, row.x, row.line, rgb, WIDTH);
        // Green equals luma when both chroma samples are 128, so the grey expectation serves here
        // too.
        EXPECT_EQ(rgb[1], row.smoothed ? 200 : 50);
    }
}

class ColourEnhancement : public PixelEnhancement
{
protected:
    // Changes the centre samples only, so it must come after a FillWindow, which would overwrite
    // them.
    void Centre(int y, int cb, int cr)
    {
        engine.m_nWindowY[3][5] = y;
        engine.m_nWindowCb[3][5] = cb;
        engine.m_nWindowCr[3][5] = cr;
    }

    void Colour(int x, unsigned char (&rgb)[3])
    {
        engine.imageEnhancementColor(0, x, SMOOTHED_LINE, rgb, WIDTH);
    }
};

TEST_F(ColourEnhancement, PassedThroughPixelsMakeTheRoundTrip)
{
    struct Case
    {
        int y, cb, cr;
        int red, green, blue;
    };
    // Pure red does not return exactly: 76 + 1.402 * 127 is about 254.05, which gives 254.
    const Case cases[] = {{76, 85, 255, 254, 0, 0}, {255, 128, 128, 255, 255, 255}, {128, 128, 128, 128, 128, 128}};
    for (const Case& row : cases)
    {
        Centre(row.y, row.cb, row.cr);
        unsigned char rgb[3] = {};
        // Column 2 lies in the left border, where pixels are passed through unsmoothed.
        engine.imageEnhancementColor(0, 2, SMOOTHED_LINE, rgb, WIDTH);
        EXPECT_EQ(rgb[0], row.red);
        EXPECT_EQ(rgb[1], row.green);
        EXPECT_EQ(rgb[2], row.blue);
    }
}

// Grey pixels take the grey thresholds (smoothed to black here), saturated
// ones the colour thresholds (kept), decided on the centre samples.
TEST_F(ColourEnhancement, SaturationChoosesTheThresholds)
{
    struct Case
    {
        int y, cb, cr;
        bool saturated;
    };
    // The expected flags fit a limit on |Cb - 128| + |Cr - 128|: 16 or more at luma 193, and 21 or
    // more at 192 and below. For 120 and 136 the sum is 8 + 8 = 16, for 121 and 136 it is 15.
    const Case cases[] = {
        {193, 144, 128, true},  {193, 143, 128, false}, {193, 120, 136, true}, {193, 121, 136, false},
        {192, 148, 128, false}, {192, 149, 128, true},  {97, 108, 128, false}, {96, 128, 149, true},
        {96, 128, 148, false},  {0, 107, 128, true},
    };
    // The two tables give opposite outcomes for a count of 0, so the output tells which one was
    // used.
    engine.m_pMonoTh = CHOOSE_K7;
    engine.m_pColorTh = CHOOSE_CENTRE;
    for (const Case& row : cases)
    {
        SCOPED_TRACE(::testing::Message() << "Y " << row.y << ", Cb " << row.cb << ", Cr " << row.cr);
        EngineProbe::FillWindow(engine.m_nWindowY, 0);
        EngineProbe::FillWindow(engine.m_nWindowCb, 128);
        EngineProbe::FillWindow(engine.m_nWindowCr, 128);
        Centre(row.y, row.cb, row.cr);
        unsigned char rgb[3] = {};
        Colour(SMOOTHED_X, rgb);
        // Black also shows that the centre's chroma was left out: with Cb 143 at luma 0, blue
        // would come out near 27.
        unsigned char expected[3] = {0, 0, 0};
        if (row.saturated)
            yCbCrToRgb(static_cast<unsigned char>(row.y), static_cast<unsigned char>(row.cb),
                       static_cast<unsigned char>(row.cr), &expected[0], &expected[1], &expected[2]);
        EXPECT_EQ(rgb[0], expected[0]);
        EXPECT_EQ(rgb[1], expected[1]);
        EXPECT_EQ(rgb[2], expected[2]);
    }
}

TEST_F(ColourEnhancement, LastPixelTakesTheChromaOfThePixelBeforeIt)
{
    engine.m_pMonoTh = CHOOSE_K3;
    EngineProbe::FillWindow(engine.m_nWindowY, 90);
    EngineProbe::FillWindow(engine.m_nWindowCb, 100);
    EngineProbe::FillWindow(engine.m_nWindowCr, 150);
    unsigned char rgb[3] = {};
    // The last but one column stores its chroma result for the column after it.
    Colour(WIDTH - 2, rgb);
    EXPECT_EQ(engine.m_nSavedCb, 100);
    EXPECT_EQ(engine.m_nSavedCr, 150);

    // The windows now hold neutral chroma, so a last pixel using its own samples would come out
    // grey and fail.
    EngineProbe::FillWindow(engine.m_nWindowY, 200);
    EngineProbe::FillWindow(engine.m_nWindowCb, 128);
    EngineProbe::FillWindow(engine.m_nWindowCr, 128);
    Colour(WIDTH - 1, rgb);
    unsigned char expected[3] = {};
    yCbCrToRgb(200, 100, 150, &expected[0], &expected[1], &expected[2]);
    EXPECT_EQ(rgb[0], expected[0]);
    EXPECT_EQ(rgb[1], expected[1]);
    EXPECT_EQ(rgb[2], expected[2]);

    // Other columns leave the saved pair alone.
    Colour(WIDTH - 3, rgb);
    // By now the windows hold 128, so a save from this column would have replaced 100 and 150.
    EXPECT_EQ(engine.m_nSavedCb, 100);
    EXPECT_EQ(engine.m_nSavedCr, 150);
}

TEST_F(ColourEnhancement, OnePixelWideImageTakesTheSavedPair)
{
    // In an image one pixel wide, column 0 is also the last column and no column before it can
    // store a pair, so the values planted here must be the ones used.
    engine.m_nSavedCb = 60;
    engine.m_nSavedCr = 200;
    EngineProbe::FillWindow(engine.m_nWindowY, 120);
    unsigned char rgb[3] = {};
    engine.imageEnhancementColor(0, 0, SMOOTHED_LINE, rgb, 1);
    unsigned char expected[3] = {};
    yCbCrToRgb(120, 60, 200, &expected[0], &expected[1], &expected[2]);
    EXPECT_EQ(rgb[0], expected[0]);
    EXPECT_EQ(rgb[1], expected[1]);
    EXPECT_EQ(rgb[2], expected[2]);
}
}
