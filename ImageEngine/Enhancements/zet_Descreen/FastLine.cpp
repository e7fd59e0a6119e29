// The fast line procedure's work around the kernel: line intake and the
// engine state that the stage-by-stage procedure leaves behind.
#include "FastLine.h"

#include "ImageDescreen.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace
{
// Drops row 0 and moves rows 1 to 6 into 0 to 5. The ranges overlap, hence memmove. Row 6 keeps
// its old bytes until the caller writes the new line there.
void shiftRowsUp(unsigned char* pLines, std::size_t nWidth)
{
    std::memmove(pLines, pLines + nWidth, (CImageDescreen::HISTORY_SIZE - 1) * nWidth);
}

unsigned char historyAt(const unsigned char* pLines, int nWidth, int nRow, int nColumn)
{
    // Columns outside the row repeat the edge pixel: with a width of 10, column 11 reads column 9
    // and column -2 reads column 0.
    const int nClamped = std::min(std::max(nColumn, 0), nWidth - 1);
    return pLines[static_cast<std::size_t>(nRow) * static_cast<std::size_t>(nWidth) + nClamped];
}

// The ring around output-row sample (3, centre): rows 1, 3, 5 at columns
// two apart for the far branch, rows 2, 3, 4 at neighbouring columns for the
// near one.
bool ringIsFlat(const unsigned char* pLinesY, int nWidth, int nCentre, DetectionBranch branch)
{
    const int nRowStep = branch == DetectionBranch::Far ? 2 : 1;
    const int nColumnStep = branch == DetectionBranch::Far ? 2 : 1;
    int nLowest = 255;
    int nHighest = 0;
    for (int nDy = -1; nDy <= 1; ++nDy)
    {
        for (int nDx = -1; nDx <= 1; ++nDx)
        {
            if (nDy == 0 && nDx == 0)
                continue;
            const int nValue = historyAt(pLinesY, nWidth, 3 + nDy * nRowStep, nCentre + nDx * nColumnStep);
            nLowest = std::min(nLowest, nValue);
            nHighest = std::max(nHighest, nValue);
        }
    }
    // The limit is inclusive: with T_MIN_MAX1 at 10, samples from 200 to 210 are flat, and 200 to
    // 211 are not.
    return nHighest - nLowest <= CImageDescreen::T_MIN_MAX1;
}
}

DetectionBranch DetectionBranchFor(unsigned int nDpi)
{
    if (nDpi >= 600)
        return DetectionBranch::Far;
    return nDpi >= 300 ? DetectionBranch::Near : DetectionBranch::None;
}

void ShiftLineIn(const FastKernels& kernels, const unsigned char* pSourceRow, unsigned char* pLinesY,
                 unsigned char* pLinesCb, unsigned char* pLinesCr, int nWidth, bool bColour)
{
    const std::size_t nRowBytes = static_cast<std::size_t>(nWidth);
    const std::size_t nNewest = (CImageDescreen::HISTORY_SIZE - 1) * nRowBytes;
    shiftRowsUp(pLinesY, nRowBytes);
    if (!bColour)
    {
        // Without colour a source pixel is one byte and already luminance, so the row is copied as
        // it is and the chroma histories are not even shifted.
        if (pSourceRow != nullptr)
            std::memcpy(pLinesY + nNewest, pSourceRow, nRowBytes);
        else
            std::memset(pLinesY + nNewest, 255, nRowBytes);
        return;
    }
    shiftRowsUp(pLinesCb, nRowBytes);
    shiftRowsUp(pLinesCr, nRowBytes);
    if (pSourceRow != nullptr)
    {
        kernels.rgbRowToYCbCr(pSourceRow, nWidth, pLinesY + nNewest, pLinesCb + nNewest, pLinesCr + nNewest);
        return;
    }
    std::memset(pLinesY + nNewest, 255, nRowBytes);
    std::memset(pLinesCb + nNewest, 128, nRowBytes);
    std::memset(pLinesCr + nNewest, 128, nRowBytes);
}

void SettleWindow(int (&nWindow)[7][11], const unsigned char* pLines, int nWidth)
{
    // Column 5 lands on the line's last pixel. With a width of 100, column 2 reads pixel 96,
    // column 5 reads 99, and columns 6 to 10 repeat 99 through the clamping. Columns 0 and 1 are
    // left untouched.
    for (int nRow = 0; nRow < CImageDescreen::HISTORY_SIZE; ++nRow)
        for (int nColumn = 2; nColumn <= 10; ++nColumn)
            nWindow[nRow][nColumn] = historyAt(pLines, nWidth, nRow, nWidth - 1 - 5 + nColumn);
}

void SettleFlatFlags(const unsigned char* pLinesY, int nWidth, DetectionBranch branch, int& nFlat,
                     int& nFlatNext)
{
    if (branch == DetectionBranch::None)
    {
        // Each line clears the flag ahead; without detection nothing sets it.
        nFlatNext = 0;
        // nFlat is deliberately not written here, so its earlier value carries over.
        return;
    }
    // A one-pixel line keeps the flag its start cleared.
    nFlat = nWidth >= 2 && ringIsFlat(pLinesY, nWidth, nWidth - 1, branch) ? 1 : 0;
    // The centre is one past the last pixel, so clamping folds the ring: the near branch compares
    // only the last column, the far one the last two.
    nFlatNext = ringIsFlat(pLinesY, nWidth, nWidth, branch) ? 1 : 0;
}
