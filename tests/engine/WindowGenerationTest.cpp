/*
 * Slides the seven-row window along a line of known samples and compares it with the neighbourhood
 * worked out directly from the coordinates. History builds one plane from Sample, windowGeneration
 * is called for x from 0 upwards, and ExpectWindowAt checks the result with out-of-line columns
 * clamped to the nearest end. Further tests cover a restart at x 0 and the parts a grey line must
 * leave alone.
 */
#include "EngineProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
// History sample of row r at column j, distinct per plane.
int Sample(int plane, int row, int column)
{
    // Stays within a byte for the widths used: 14 + 180 + 19 = 213 at most. Rows differ by 30,
    // more than any width here, so samples within a plane are unique.
    return plane * 7 + row * 30 + column;
}

std::vector<unsigned char> History(int plane, int width)
{
    std::vector<unsigned char> lines(7 * static_cast<std::size_t>(width));
    for (int row = 0; row < 7; ++row)
        for (int column = 0; column < width; ++column)
            lines[row * width + column] = static_cast<unsigned char>(Sample(plane, row, column));
    return lines;
}

void ExpectWindowAt(const int (&window)[7][11], int plane, int x, int width)
{
    for (int row = 0; row < 7; ++row)
        for (int column = 2; column <= 10; ++column)
        {
            // Column 5 is the current pixel, so columns 2 to 10 cover x - 3 to x + 5. At x 0 in a
            // line of 3, columns 2 to 5 read sample 0, column 6 sample 1 and columns 7 to 10
            // sample 2.
            const int image = std::clamp(x - 5 + column, 0, width - 1);
            ASSERT_EQ(window[row][column], Sample(plane, row, image))
                << "plane " << plane << ", width " << width << ", x " << x << ", [" << row << "][" << column << "]";
        }
}

// Covers single-pixel lines, lines no wider than the reach of column 10 and
// lines where the window slides through the middle, at both ends.
TEST(WindowGeneration, HoldsTheClampedNeighbourhoodAtEveryPixel)
{
    for (int width : {1, 2, 3, 5, 6, 7, 10, 20})
    {
        EngineProbe engine;
        std::vector<unsigned char> y = History(0, width), cb = History(1, width), cr = History(2, width);
        for (int x = 0; x < width; ++x)
        {
            engine.windowGeneration(y.data(), cb.data(), cr.data(), x, width, 24);
            ExpectWindowAt(engine.m_nWindowY, 0, x, width);
            ExpectWindowAt(engine.m_nWindowCb, 1, x, width);
            ExpectWindowAt(engine.m_nWindowCr, 2, x, width);
        }
    }
}

TEST(WindowGeneration, EachLineStartsAfresh)
{
    const int width = 12;
    EngineProbe engine;
    std::vector<unsigned char> y = History(0, width), cb = History(1, width), cr = History(2, width);
    for (int x = 0; x < width; ++x)
        engine.windowGeneration(y.data(), cb.data(), cr.data(), x, width, 24);
    // The window still holds the right end of the line; x 0 has to replace all of it.
    engine.windowGeneration(y.data(), cb.data(), cr.data(), 0, width, 24);
    ExpectWindowAt(engine.m_nWindowY, 0, 0, width);
    ExpectWindowAt(engine.m_nWindowCr, 2, 0, width);
}

TEST(WindowGeneration, GreyLeavesChromaAndColumnsZeroAndOneUntouched)
{
    const int width = 9;
    EngineProbe engine;
    for (int row = 0; row < 7; ++row)
        for (int column = 0; column < 2; ++column)
        {
            // Negative marks cannot come from byte samples, so any write to these columns shows.
            engine.m_nWindowY[row][column] = -1;
            engine.m_nWindowCb[row][column] = -2;
            engine.m_nWindowCr[row][column] = -3;
        }
    std::vector<unsigned char> y = History(0, width), cb = History(1, width), cr = History(2, width);
    for (int x = 0; x < width; ++x)
        engine.windowGeneration(y.data(), cb.data(), cr.data(), x, width, 8);
    ExpectWindowAt(engine.m_nWindowY, 0, width - 1, width);
    for (int row = 0; row < 7; ++row)
    {
        for (int column = 0; column < 2; ++column)
        {
            EXPECT_EQ(engine.m_nWindowY[row][column], -1);
            EXPECT_EQ(engine.m_nWindowCb[row][column], -2);
            EXPECT_EQ(engine.m_nWindowCr[row][column], -3);
        }
        for (int column = 2; column <= 10; ++column)
        {
            // The chroma fill the engine was constructed with; Create is not called here.
            EXPECT_EQ(engine.m_nWindowCb[row][column], 128);
            EXPECT_EQ(engine.m_nWindowCr[row][column], 128);
        }
    }
}
}
