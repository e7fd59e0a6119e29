#include "EngineBuffers.h"

#include "ModuleLog.h"

#include <algorithm>
#include <cstring>

std::uint32_t rowStride(std::uint32_t nWidth, std::uint32_t nBpp, std::uint32_t nAlignment)
{
    const std::uint32_t nMask = 8u * nAlignment - 1u;
    return ((nWidth * nBpp + nMask) & ~nMask) >> 3;
}

bool rowStrideFits(std::uint32_t nWidth, std::uint32_t nBpp, std::uint32_t nAlignment)
{
    const std::uint64_t nRounded = std::uint64_t{nWidth} * nBpp + 8u * std::uint64_t{nAlignment} - 1u;
    return nAlignment != 0 && nRounded <= UINT32_MAX;
}

namespace
{
// Copies the kept part of each row into its new place and fills the rest.
// Rows move towards the start when they shrink and towards the end when they
// grow, so the order of the row loop keeps every source row intact until it
// has been moved, even when source and target are the same block.
void reshapeRows(const unsigned char* pSource, unsigned char* pTarget, unsigned int nOldColumns,
                 unsigned int nOldRows, unsigned int nNewColumns, unsigned int nNewRows, unsigned char byFill)
{
    const unsigned int nKeptRows = std::min(nOldRows, nNewRows);
    const unsigned int nKeptColumns = std::min(nOldColumns, nNewColumns);
    auto moveRow = [&](unsigned int nRow) {
        unsigned char* pRow = pTarget + static_cast<std::size_t>(nRow) * nNewColumns;
        std::memmove(pRow, pSource + static_cast<std::size_t>(nRow) * nOldColumns, nKeptColumns);
        std::memset(pRow + nKeptColumns, byFill, nNewColumns - nKeptColumns);
    };
    if (nNewColumns <= nOldColumns)
    {
        for (unsigned int nRow = 0; nRow < nKeptRows; ++nRow)
            moveRow(nRow);
    }
    else
    {
        for (unsigned int nRow = nKeptRows; nRow-- > 0;)
            moveRow(nRow);
    }
    std::memset(pTarget + static_cast<std::size_t>(nKeptRows) * nNewColumns, byFill,
                static_cast<std::size_t>(nNewRows - nKeptRows) * nNewColumns);
}
}

void resizeMatrix(unsigned char** ppMatrix, unsigned int nOldColumns, unsigned int nOldRows,
                  unsigned int nNewColumns, unsigned int nNewRows, const unsigned char& byFill)
{
    if (ppMatrix == nullptr)
    {
        ImageProcessingLogger()->Print("resizeMatrix: can't allocate matrix because ppMatrix is NULL");
        return;
    }
    const std::size_t nNewSize = static_cast<std::size_t>(nNewColumns) * nNewRows;
    if (*ppMatrix == nullptr)
    {
        *ppMatrix = new unsigned char[nNewSize];
        std::memset(*ppMatrix, byFill, nNewSize);
        return;
    }
    const std::size_t nOldSize = static_cast<std::size_t>(nOldColumns) * nOldRows;
    if (nOldSize < nNewSize)
    {
        unsigned char* pGrown = new unsigned char[nNewSize];
        reshapeRows(*ppMatrix, pGrown, nOldColumns, nOldRows, nNewColumns, nNewRows, byFill);
        delete[] *ppMatrix;
        *ppMatrix = pGrown;
        return;
    }
    reshapeRows(*ppMatrix, *ppMatrix, nOldColumns, nOldRows, nNewColumns, nNewRows, byFill);
}
