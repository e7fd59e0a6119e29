// imageEnhancementMono and imageEnhancementColor: write the output pixel of
// the centre row, smoothed by a kernel that is the wider the less real-edge
// structure surrounds the pixel, or unchanged.
#include "ImageDescreen.h"

#include "ColourConversion.h"

#include <cstdlib>

namespace
{
enum class Kernel
{
    Wide7,
    Medium5,
    Narrow3,
    None
};

// Weights by (dy, dx), the centre excluded; each total is a power of two so
// that the rounded mean is a shift.
const int K7_WEIGHTS[7][7] = {
    {2, 1, 2, 1, 2, 1, 2}, {1, 1, 1, 1, 1, 1, 1}, {2, 1, 2, 1, 2, 1, 2}, {1, 1, 1, 0, 1, 1, 1},
    {2, 1, 2, 1, 2, 1, 2}, {1, 1, 1, 1, 1, 1, 1}, {2, 1, 2, 1, 2, 1, 2},
};
const int K5_WEIGHTS[5][5] = {
    {2, 1, 2, 1, 2}, {1, 1, 1, 1, 1}, {2, 1, 0, 1, 2}, {1, 1, 1, 1, 1}, {2, 1, 2, 1, 2},
};
const int K3_WEIGHTS[3][3] = {
    {1, 1, 1},
    {1, 0, 1},
    {1, 1, 1},
};

template <int SIZE>
int weightedMean(const int (&weights)[SIZE][SIZE], int nShift, const int (*pWindow)[11])
{
    const int nRadius = SIZE / 2;
    int nSum = 0;
    for (int nDy = -nRadius; nDy <= nRadius; ++nDy)
        for (int nDx = -nRadius; nDx <= nRadius; ++nDx)
            nSum += weights[nDy + nRadius][nDx + nRadius] * pWindow[3 + nDy][5 + nDx];
    return (nSum + (1 << (nShift - 1))) >> nShift;
}

int smooth(Kernel kernel, const int (*pWindow)[11])
{
    switch (kernel)
    {
    case Kernel::Wide7:
        return weightedMean(K7_WEIGHTS, 6, pWindow);
    case Kernel::Medium5:
        return weightedMean(K5_WEIGHTS, 5, pWindow);
    case Kernel::Narrow3:
        return weightedMean(K3_WEIGHTS, 3, pWindow);
    case Kernel::None:
        break;
    }
    return pWindow[3][5];
}

Kernel kernelFor(int nCount, const unsigned char* pThresholds)
{
    if (nCount < pThresholds[0])
        return Kernel::Wide7;
    if (nCount < pThresholds[1])
        return Kernel::Medium5;
    if (nCount < pThresholds[2])
        return Kernel::Narrow3;
    return Kernel::None;
}

// Flat areas, the first four columns, the last column and the first three
// output rows of an image keep their samples.
bool passesThrough(int nFlat, int nX, int nLineCount, int nWidth)
{
    return nFlat != 0 || nX >= nWidth - 1 || nX <= 3 || nLineCount <= 5;
}
}

void CImageDescreen::imageEnhancementMono(int nCount, int nX, int nLineCount, unsigned char* pDestination, int nWidth)
{
    int nY = m_nWindowY[3][5];
    if (!passesThrough(m_nFlat, nX, nLineCount, nWidth))
        nY = smooth(kernelFor(nCount, m_pMonoTh), m_nWindowY);
    *pDestination = static_cast<unsigned char>(nY);
}

void CImageDescreen::imageEnhancementColor(int nCount, int nX, int nLineCount, unsigned char* pDestination,
                                           int nWidth)
{
    int nY = m_nWindowY[3][5];
    int nCb = m_nWindowCb[3][5];
    int nCr = m_nWindowCr[3][5];
    if (!passesThrough(m_nFlat, nX, nLineCount, nWidth))
    {
        int nLimit = SATURATION_TH3;
        if (nY > SATURATION_Y1)
            nLimit = SATURATION_TH1;
        else if (nY > SATURATION_Y2)
            nLimit = SATURATION_TH2;
        const bool bSaturated = std::abs(nCb - 128) + std::abs(nCr - 128) > nLimit;
        const Kernel kernel = kernelFor(nCount, bSaturated ? m_pColorTh : m_pMonoTh);
        nY = smooth(kernel, m_nWindowY);
        nCb = smooth(kernel, m_nWindowCb);
        nCr = smooth(kernel, m_nWindowCr);
    }
    // The last pixel of a line takes the chroma of the pixel before it.
    if (nX == nWidth - 1)
    {
        nCb = m_nSavedCb;
        nCr = m_nSavedCr;
    }
    if (nX == nWidth - 2)
    {
        m_nSavedCb = nCb;
        m_nSavedCr = nCr;
    }
    yCbCrToRgb(static_cast<unsigned char>(nY), static_cast<unsigned char>(nCb), static_cast<unsigned char>(nCr),
               pDestination, pDestination + 1, pDestination + 2);
}
