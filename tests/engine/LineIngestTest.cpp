/*
 * Checks how one incoming line enters the seven-line histories of luma and chroma. The fixture
 * owns the three history planes and passes them to the engine's shift stage, so the tests can
 * inspect them directly afterwards. Row 6 holds the newest line and row 0 the oldest. The tests
 * cover the scrolling, the colour conversion, grey input that leaves chroma alone, and lines
 * without data.
 */
#include "EngineProbe.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
const int WIDTH = 4;

class LineIngest : public ::testing::Test
{
protected:
    // The planes start as white, luma 255 with neutral chroma 128.
    std::vector<unsigned char> y = std::vector<unsigned char>(7 * WIDTH, 255);
    std::vector<unsigned char> cb = std::vector<unsigned char>(7 * WIDTH, 128);
    std::vector<unsigned char> cr = std::vector<unsigned char>(7 * WIDTH, 128);
    EngineProbe engine;

    void Shift(const unsigned char* row, unsigned int bpp)
    {
        engine.imageShift(row, y.data(), cb.data(), cr.data(), 6, WIDTH, bpp, 0);
    }

    // A grey line in RGB whose pixel x has the level 10 * line + x.
    static std::vector<unsigned char> GreyLineRgb(int line)
    {
        std::vector<unsigned char> row;
        // Three equal bytes make a neutral pixel, whose luma is the level itself and whose chroma
        // is 128.
        for (int x = 0; x < WIDTH; ++x)
            row.insert(row.end(), 3, static_cast<unsigned char>(10 * line + x));
        return row;
    }
};

TEST_F(LineIngest, NewLinesEnterTheNewestRowAndTheOldestLeaves)
{
    for (int line = 0; line < 8; ++line)
        Shift(GreyLineRgb(line).data(), 24);
    for (int row = 0; row < 7; ++row)
        for (int x = 0; x < WIDTH; ++x)
        {
            SCOPED_TRACE(::testing::Message() << "row " << row << ", x " << x);
            EXPECT_EQ(y[row * WIDTH + x], 10 * (row + 1) + x);
            EXPECT_EQ(cb[row * WIDTH + x], 128);
            EXPECT_EQ(cr[row * WIDTH + x], 128);
        }
}

TEST_F(LineIngest, ColourLinesAreConvertedPixelByPixel)
{
    // Pure red, green and blue, then a mixed colour: 0.299 * 200 + 0.587 * 100 + 0.114 * 50 =
    // 124.2, stored as 124.
    const unsigned char row[WIDTH * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 200, 100, 50};
    Shift(row, 24);
    const unsigned char expected[3][WIDTH] = {{76, 150, 29, 124}, {85, 44, 255, 86}, {255, 21, 107, 182}};
    for (int x = 0; x < WIDTH; ++x)
    {
        SCOPED_TRACE(x);
        EXPECT_EQ(y[6 * WIDTH + x], expected[0][x]);
        EXPECT_EQ(cb[6 * WIDTH + x], expected[1][x]);
        EXPECT_EQ(cr[6 * WIDTH + x], expected[2][x]);
    }
}

TEST_F(LineIngest, GreyLinesLeaveTheChromaHistories)
{
    // No two cells of a plane are alike, so even a shift by one row would show.
    for (int i = 0; i < 7 * WIDTH; ++i)
    {
        cb[i] = static_cast<unsigned char>(i);
        cr[i] = static_cast<unsigned char>(100 + i);
    }
    const std::vector<unsigned char> cbBefore = cb;
    const std::vector<unsigned char> crBefore = cr;
    const unsigned char row[WIDTH] = {1, 2, 3, 4};
    Shift(row, 8);
    EXPECT_EQ(std::vector<unsigned char>(y.begin() + 6 * WIDTH, y.end()), std::vector<unsigned char>(row, row + WIDTH));
    EXPECT_EQ(cb, cbBefore);
    EXPECT_EQ(cr, crBefore);
}

TEST_F(LineIngest, FlushLinesWithoutDataAreWhite)
{
    const std::vector<unsigned char> colour(3 * WIDTH, 7);
    Shift(colour.data(), 24);
    // A null row stands for a line after the end of the image. It still scrolls the histories,
    // which moves the line of 7s to row 5.
    Shift(nullptr, 24);
    for (int x = 0; x < WIDTH; ++x)
    {
        EXPECT_EQ(y[5 * WIDTH + x], 7);
        EXPECT_EQ(y[6 * WIDTH + x], 255);
        EXPECT_EQ(cb[6 * WIDTH + x], 128);
        EXPECT_EQ(cr[6 * WIDTH + x], 128);
    }
    const unsigned char grey[WIDTH] = {9, 9, 9, 9};
    Shift(grey, 8);
    // Only luma is checked for grey, since grey lines do not touch the chroma planes.
    Shift(nullptr, 8);
    for (int x = 0; x < WIDTH; ++x)
    {
        EXPECT_EQ(y[5 * WIDTH + x], 9);
        EXPECT_EQ(y[6 * WIDTH + x], 255);
    }
}
}
