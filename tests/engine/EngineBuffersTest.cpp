/*
 * Checks row stride arithmetic and the resizing of byte matrices that keeps the overlapping cells.
 * Tables of cases drive both. For a reshape, a matrix is first built with a recognisable value in
 * each cell, then resized through the same holder, and finally compared cell by cell with what the
 * old and new shapes have in common. The matrices come back through the holder, and the test that
 * receives one frees it with delete[].
 */
#include "DebugConsoleCapture.h"
#include "EngineBuffers.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct StrideCase
{
    std::uint32_t width, bpp, alignment, stride;
};

const StrideCase STRIDES[] = {
    {5, 24, 2, 16},   // 15 bytes rounded to 16
    {6, 24, 3, 20},   // not a power of two: the mask clears bits 0 … 2 and 4 of 167
    {7, 8, 1, 7},     // byte alignment adds nothing
    {5, 24, 4, 16},   // 15 bytes rounded to 16
    {1000, 8, 4, 1000},
    {1001, 8, 4, 1004},
    {3, 24, 8, 16},   // 9 bytes rounded to 16
    {4, 8, 5, 8},     // mask 39: 32 + 39 = 71, bits 0 … 2 and 5 cleared, 64
};

TEST(RowStride, FollowsTheAlignmentMask)
{
    for (const StrideCase& row : STRIDES)
    {
        SCOPED_TRACE(::testing::Message() << row.width << " px, " << row.bpp << " bpp, alignment " << row.alignment);
        EXPECT_EQ(rowStride(row.width, row.bpp, row.alignment), row.stride);
    }
}

// A matrix of rows × columns filled with r * 16 + c.
unsigned char* NumberedMatrix(unsigned int columns, unsigned int rows)
{
    unsigned char* matrix = nullptr;
    const unsigned char zero = 0;
    // Starting from a null block of 0 × 0 makes the resize act as the first allocation.
    resizeMatrix(&matrix, 0, 0, columns, rows, zero);
    // Values stay distinct and below the fill of 255 for the shapes used here: the largest, 9
    // columns by 7 rows, ends at 6 * 16 + 8 = 104.
    for (unsigned int r = 0; r < rows; ++r)
        for (unsigned int c = 0; c < columns; ++c)
            matrix[r * columns + c] = static_cast<unsigned char>(r * 16 + c);
    return matrix;
}

void ExpectReshaped(const unsigned char* matrix, unsigned int oldColumns, unsigned int oldRows,
                    unsigned int columns, unsigned int rows, unsigned char fill)
{
    for (unsigned int r = 0; r < rows; ++r)
        for (unsigned int c = 0; c < columns; ++c)
        {
            // A cell survives only if it lies inside both shapes. Going from 4 × 6 to 6 × 3,
            // columns 0 to 3 of the three rows are kept and columns 4 and 5 are fill.
            const bool kept = r < oldRows && c < oldColumns;
            EXPECT_EQ(matrix[r * columns + c], kept ? r * 16 + c : fill) << "row " << r << ", column " << c;
        }
}

TEST(ResizeMatrix, FirstAllocationIsAllFill)
{
    unsigned char* matrix = nullptr;
    const unsigned char fill = 128;
    resizeMatrix(&matrix, 0, 0, 9, 7, fill);
    ASSERT_NE(matrix, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(matrix, matrix + 63), std::vector<unsigned char>(63, 128));
    delete[] matrix;
}

struct ReshapeCase
{
    const char* name;
    unsigned int oldColumns, oldRows, columns, rows;
    // Whether the block's address must stay the same: 4 × 6 = 24 cells hold 6 × 3 = 18 without a
    // new block, but 6 × 2 = 12 cannot hold 6 × 3.
    bool sameBlock;
};

// Only growth in element count reallocates; everything else is rearranged in
// the same block, also when the columns grow while the rows shrink.
const ReshapeCase RESHAPES[] = {
    {"wider", 5, 7, 9, 7, false},
    {"narrower", 9, 7, 5, 7, true},
    {"unchanged", 6, 7, 6, 7, true},
    {"more rows", 6, 2, 6, 3, false},
    {"wider with fewer rows", 4, 6, 6, 3, true},
    {"narrower with more rows", 8, 2, 3, 5, true},
};

TEST(ResizeMatrix, KeepsTheOverlapAndFillsTheRest)
{
    for (const ReshapeCase& row : RESHAPES)
    {
        SCOPED_TRACE(row.name);
        unsigned char* matrix = NumberedMatrix(row.oldColumns, row.oldRows);
        const unsigned char* before = matrix;
        const unsigned char fill = 255;
        resizeMatrix(&matrix, row.oldColumns, row.oldRows, row.columns, row.rows, fill);
        EXPECT_EQ(matrix == before, row.sameBlock);
        ExpectReshaped(matrix, row.oldColumns, row.oldRows, row.columns, row.rows, fill);
        delete[] matrix;
    }
}

TEST(ResizeMatrix, NullHolderIsReportedAndChangesNothing)
{
    // Only the difference is tested, so matching lines reported earlier do not matter.
    const int before = CountConsoleLines("resizeMatrix: can't allocate matrix because ppMatrix is NULL");
    const unsigned char fill = 0;
    resizeMatrix(nullptr, 3, 2, 4, 2, fill);
    EXPECT_EQ(CountConsoleLines("resizeMatrix: can't allocate matrix because ppMatrix is NULL"), before + 1);
}
}
