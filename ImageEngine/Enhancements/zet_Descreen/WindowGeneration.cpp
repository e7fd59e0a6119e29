// windowGeneration: keeps the 7 × 9 windows around the pixel being processed,
// element [r][k] holding history row r at image column x − 5 + k clamped to
// the line. Only columns 2 … 10 are maintained.
#include "ImageDescreen.h"

#include <cstddef>

namespace
{
// Within a line the window slides by one column per pixel, so calls must come
// with x = 0, 1, 2, … and the history must not change between them.
void slideWindow(int (*pWindow)[11], const unsigned char* pLines, int nX, int nWidth)
{
    for (int nRow = 0; nRow < CImageDescreen::HISTORY_SIZE; ++nRow)
    {
        const unsigned char* pRow = pLines + static_cast<std::size_t>(nRow) * static_cast<std::size_t>(nWidth);
        int* pColumns = pWindow[nRow];
        if (nX == 0)
        {
            pColumns[5] = pRow[0];
            pColumns[4] = pColumns[5];
            pColumns[3] = pColumns[5];
            pColumns[2] = pColumns[5];
            for (int nD = 1; nD <= 5; ++nD)
                pColumns[5 + nD] = nX + nD < nWidth ? pRow[nX + nD] : pRow[nWidth - 1];
        }
        else
        {
            for (int nColumn = 2; nColumn <= 9; ++nColumn)
                pColumns[nColumn] = pColumns[nColumn + 1];
            pColumns[10] = nX < nWidth - 5 ? pRow[nX + 5] : pRow[nWidth - 1];
        }
    }
}
}

void CImageDescreen::windowGeneration(unsigned char* pLinesY, unsigned char* pLinesCb, unsigned char* pLinesCr,
                                      int nX, int nWidth, unsigned int nBpp)
{
    slideWindow(m_nWindowY, pLinesY, nX, nWidth);
    if (nBpp == 24)
    {
        slideWindow(m_nWindowCb, pLinesCb, nX, nWidth);
        slideWindow(m_nWindowCr, pLinesCr, nX, nWidth);
    }
}
