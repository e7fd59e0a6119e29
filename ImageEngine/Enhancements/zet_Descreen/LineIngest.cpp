// imageShift: every line enters the seven-line histories here, as luminance
// and chroma for a colour image and unchanged for a grey one.
#include "ImageDescreen.h"

#include "ColourConversion.h"

#include <cstddef>
#include <cstring>

namespace
{
// Rows are copied rather than rotated: the later stages address history row r
// at r × width.
void shiftRowsUp(unsigned char* pLines, std::size_t nWidth)
{
    for (std::size_t nRow = 0; nRow + 1 < CImageDescreen::HISTORY_SIZE; ++nRow)
        std::memcpy(pLines + nRow * nWidth, pLines + (nRow + 1) * nWidth, nWidth);
}
}

void CImageDescreen::imageShift(const unsigned char* pSourceRow, unsigned char* pLinesY, unsigned char* pLinesCb,
                                unsigned char* pLinesCr, int, int nWidth, unsigned int nBpp, int)
{
    const std::size_t nRowBytes = static_cast<std::size_t>(nWidth);
    const std::size_t nNewest = (HISTORY_SIZE - 1) * nRowBytes;
    if (nBpp == 24)
    {
        shiftRowsUp(pLinesY, nRowBytes);
        shiftRowsUp(pLinesCb, nRowBytes);
        shiftRowsUp(pLinesCr, nRowBytes);
        if (pSourceRow != nullptr)
        {
            for (std::size_t nX = 0; nX < nRowBytes; ++nX)
                rgbToYCbCr(pSourceRow[3 * nX], pSourceRow[3 * nX + 1], pSourceRow[3 * nX + 2], pLinesY + nNewest + nX,
                           pLinesCb + nNewest + nX, pLinesCr + nNewest + nX);
        }
        else
        {
            // A flush line without data is white without colour.
            std::memset(pLinesY + nNewest, 255, nRowBytes);
            std::memset(pLinesCb + nNewest, 128, nRowBytes);
            std::memset(pLinesCr + nNewest, 128, nRowBytes);
        }
        return;
    }
    shiftRowsUp(pLinesY, nRowBytes);
    if (pSourceRow != nullptr)
        std::memcpy(pLinesY + nNewest, pSourceRow, nRowBytes);
    else
        std::memset(pLinesY + nNewest, 255, nRowBytes);
}
