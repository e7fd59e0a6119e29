// Rows of flags packed eight to a byte: every row still in the ring reads
// back as it was put, whatever its neighbours in the same bytes did since.
#include "FlagRing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
bool FlagAt(long row, std::size_t x)
{
    return (row * 7 + static_cast<long>(x) * 3) % 5 == 0 || (row + static_cast<long>(x)) % 4 == 0;
}

bool Read(const adaptive::FlagRing& ring, long row, std::size_t x)
{
    return ((ring.Plane(row)[x] >> ring.Bit(row)) & 1) != 0;
}
}

TEST(FlagRing, RowsInTheRingReadBackAsPutAcrossWrapsAndNegativeRows)
{
    const std::size_t width = 13;
    // Ring sizes that fill their last byte, leave it partly unused, or fit in one.
    for (const long rows : {3L, 8L, 11L, 16L, 19L})
    {
        SCOPED_TRACE(rows);
        adaptive::FlagRing ring;
        ring.Reset(width, rows);
        std::vector<unsigned char> flags(width);
        const long first = -2 * rows;
        for (long row = first; row < 3 * rows; ++row)
        {
            for (std::size_t x = 0; x < width; ++x)
                flags[x] = FlagAt(row, x) ? 1 : 0;
            ring.Put(row, flags.data());
            for (long held = std::max(first, row - rows + 1); held <= row; ++held)
                for (std::size_t x = 0; x < width; ++x)
                    ASSERT_EQ(Read(ring, held, x), FlagAt(held, x)) << "row " << held << " column " << x;
        }
    }
}

TEST(FlagRing, KeepsItsStorageWhenAskedForASmallerShape)
{
    adaptive::FlagRing ring;
    ring.Reset(100, 20);
    const std::size_t bytes = ring.Bytes();
    EXPECT_GE(bytes, 100u * 3);
    ring.Reset(40, 9);
    EXPECT_EQ(ring.Bytes(), bytes);
}
