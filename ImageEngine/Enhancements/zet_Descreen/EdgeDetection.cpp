// realEdgeDetection: tells real edges of the printed content from flat areas
// and from the broken-up pattern of halftone dots.
//
// The luminance around the detection centre, one line below and one column
// right of the pixel written next, is sampled on 3 × 3 lattices, split at its
// median into a dark and a bright set; a set that falls apart on any lattice
// is screen, not edge. The count returned sums the flags of the 3 × 3 block
// of positions around the pixel written next; two rows of flag history and
// the pending pairs of the current line keep it incremental.
#include "ImageDescreen.h"

#include <algorithm>

namespace
{
struct WindowCell
{
    int nRow;
    int nColumn;
};

struct LatticeTest
{
    int nMaskEntry;
    WindowCell cells[9];
};

struct DetectionBranch
{
    const LatticeTest* pTests;
    int nTestCount;
    WindowCell detectionRing[8];
    WindowCell flatRing[8];
};

// 600 dpi and above: spacings wide enough for the coarser screen pattern.
const LatticeTest FAR_TESTS[] = {
    {0, {{2, 6}, {3, 7}, {4, 8}, {3, 5}, {4, 6}, {5, 7}, {4, 4}, {5, 5}, {6, 6}}},
    {5, {{2, 3}, {2, 6}, {2, 9}, {4, 3}, {4, 6}, {4, 9}, {6, 3}, {6, 6}, {6, 9}}},
    {3, {{1, 4}, {1, 6}, {1, 8}, {4, 4}, {4, 6}, {4, 8}, {6, 4}, {6, 6}, {6, 8}}},
    {6, {{2, 4}, {2, 6}, {2, 8}, {4, 4}, {4, 6}, {4, 8}, {6, 4}, {6, 6}, {6, 8}}},
};

const LatticeTest NEAR_TESTS[] = {
    {5, {{3, 4}, {3, 6}, {3, 8}, {4, 4}, {4, 6}, {4, 8}, {5, 4}, {5, 6}, {5, 8}}},
    {3, {{2, 5}, {2, 6}, {2, 7}, {4, 5}, {4, 6}, {4, 7}, {6, 5}, {6, 6}, {6, 7}}},
    {6, {{2, 4}, {2, 6}, {2, 8}, {4, 4}, {4, 6}, {4, 8}, {6, 4}, {6, 6}, {6, 8}}},
};

const DetectionBranch FAR_BRANCH = {
    FAR_TESTS,
    4,
    {{2, 4}, {2, 6}, {2, 8}, {4, 4}, {4, 8}, {6, 4}, {6, 6}, {6, 8}},
    {{1, 4}, {1, 6}, {1, 8}, {3, 4}, {3, 8}, {5, 4}, {5, 6}, {5, 8}},
};

const DetectionBranch NEAR_BRANCH = {
    NEAR_TESTS,
    3,
    {{3, 5}, {3, 6}, {3, 7}, {4, 5}, {4, 7}, {5, 5}, {5, 6}, {5, 7}},
    {{2, 5}, {2, 6}, {2, 7}, {3, 5}, {3, 7}, {4, 5}, {4, 6}, {4, 7}},
};

// Whether a set of the 3 × 3 arrangement (s1 … s9 at indices 0 … 8) falls
// into two or more pieces through row and column neighbours.
bool isBroken(const bool bIn[9])
{
    if (bIn[4])
    {
        // With the centre in the set every edge sample hangs on it; only a
        // corner cut off from both its neighbours is a piece of its own.
        return (bIn[0] && !bIn[1] && !bIn[3]) || (bIn[2] && !bIn[1] && !bIn[5]) ||
               (bIn[6] && !bIn[3] && !bIn[7]) || (bIn[8] && !bIn[5] && !bIn[7]);
    }
    static const int RING[8] = {0, 1, 2, 5, 8, 7, 6, 3};
    int nMembers = 0;
    int nJoined = 0;
    for (int i = 0; i < 8; ++i)
    {
        const bool bHere = bIn[RING[i]];
        nMembers += bHere ? 1 : 0;
        nJoined += bHere && bIn[RING[(i + 1) % 8]] ? 1 : 0;
    }
    return nMembers - nJoined >= 2;
}

int countFlags(int nNewFlag, const unsigned char* pHistory, const unsigned char* pPending, int nPosition,
               int nWidth)
{
    const unsigned char* pRow0 = pHistory;
    const unsigned char* pRow1 = pHistory + nWidth + 1;
    int nCount = nNewFlag + pPending[1] + pRow0[nPosition - 1] + pRow0[nPosition] + pRow1[nPosition - 1] +
                 pRow1[nPosition];
    if (nPosition >= 2)
        nCount += pPending[0] + pRow0[nPosition - 2] + pRow1[nPosition - 2];
    return nCount;
}

// A flag enters row 0 two positions after it was found, once nothing on the
// current line still needs the previous line's flag at that place.
void moveFlags(int nNewFlag, unsigned char* pHistory, unsigned char* pPending, int nPosition, int nWidth)
{
    unsigned char* pRow0 = pHistory;
    unsigned char* pRow1 = pHistory + nWidth + 1;
    if (nPosition >= 2)
    {
        pRow1[nPosition - 2] = pRow0[nPosition - 2];
        pRow0[nPosition - 2] = pPending[0];
    }
    if (nPosition == nWidth)
    {
        pRow1[nPosition - 1] = pRow0[nPosition - 1];
        pRow0[nPosition - 1] = pPending[1];
    }
    pPending[0] = pPending[1];
    pPending[1] = static_cast<unsigned char>(nNewFlag);
}
}

bool CImageDescreen::minMax(int nThreshold, unsigned char r1, unsigned char r2, unsigned char r3, unsigned char r4,
                            unsigned char r5, unsigned char r6, unsigned char r7, unsigned char r8)
{
    auto compareExchange = [](unsigned char& p, unsigned char& q) {
        if (p > q)
            std::swap(p, q);
    };
    compareExchange(r1, r2);
    compareExchange(r3, r4);
    compareExchange(r5, r6);
    compareExchange(r7, r8);
    compareExchange(r1, r3);
    compareExchange(r5, r7);
    compareExchange(r2, r4);
    compareExchange(r6, r8);
    compareExchange(r1, r5);
    compareExchange(r4, r8);
    return static_cast<int>(r8) - static_cast<int>(r1) <= nThreshold;
}

bool CImageDescreen::medianValueCalculation(int& nMedian, int s1, int s2, int s3, int s4, int s5, int s6, int s7,
                                            int s8, int s9)
{
    const int nSamples[9] = {s1, s2, s3, s4, s5, s6, s7, s8, s9};
    int nCandidates = 0;
    int nCandidate = 0;
    for (int i = 0; i < 9; ++i)
    {
        int nNotBelow = 0;
        for (int j = 0; j < 9; ++j)
            nNotBelow += j != i && nSamples[j] >= nSamples[i] ? 1 : 0;
        if (nNotBelow == 4)
        {
            ++nCandidates;
            nCandidate = nSamples[i];
        }
    }
    if (nCandidates == 1)
    {
        nMedian = nCandidate;
        return true;
    }
    // A middle value held by several samples splits no set cleanly; the mean
    // of the ring stands in for it.
    nMedian = (s1 + s2 + s3 + s4 + s6 + s7 + s8 + s9 + 4) / 8;
    return false;
}

int CImageDescreen::ccFlag(int nMedian, int nUnique, unsigned char s1, unsigned char s2, unsigned char s3,
                           unsigned char s4, unsigned char s5, unsigned char s6, unsigned char s7, unsigned char s8,
                           unsigned char s9, int* pLowIndicator, int* pHighIndicator)
{
    const unsigned char bySamples[9] = {s1, s2, s3, s4, s5, s6, s7, s8, s9};
    bool bLow[9];
    bool bHigh[9];
    for (int i = 0; i < 9; ++i)
    {
        bLow[i] = bySamples[i] <= nMedian;
        bHigh[i] = bySamples[i] >= nMedian;
    }
    *pLowIndicator = isBroken(bLow) ? 1 : 0;

    bool bHighBroken = isBroken(bHigh);
    if (bHigh[4] && nUnique != 0)
    {
        // Bright samples that run through a uniquely split centre and branch
        // off it do not form the single bright piece of an edge.
        const bool bRow = bHigh[3] && bHigh[5] &&
                          ((bHigh[7] && (bHigh[0] || bHigh[2])) || (bHigh[1] && (bHigh[6] || bHigh[8])));
        const bool bColumn = bHigh[1] && bHigh[7] &&
                             ((bHigh[5] && (bHigh[0] || bHigh[6])) || (bHigh[3] && (bHigh[2] || bHigh[8])));
        const bool bCross = bHigh[1] && bHigh[3] && bHigh[5] && bHigh[7];
        bHighBroken = bHighBroken || bRow || bColumn || bCross;
    }
    *pHighIndicator = bHighBroken ? 1 : 0;
    return 1;
}

int CImageDescreen::realEdgeDetection(int nWidth, int nPosition, unsigned char* pFlagsLow, unsigned char* pFlagsHigh,
                                      unsigned char* pPendingLow, unsigned char* pPendingHigh)
{
    int nLow = 0;
    int nHigh = 0;
    if (m_nDpi >= 300)
    {
        const DetectionBranch& branch = m_nDpi >= 600 ? FAR_BRANCH : NEAR_BRANCH;
        auto sample = [this](const WindowCell& cell) {
            return static_cast<unsigned char>(m_nWindowY[cell.nRow][cell.nColumn]);
        };
        auto ringIsFlat = [&](const WindowCell* pRing) {
            return minMax(T_MIN_MAX1, sample(pRing[0]), sample(pRing[1]), sample(pRing[2]), sample(pRing[3]),
                          sample(pRing[4]), sample(pRing[5]), sample(pRing[6]), sample(pRing[7]));
        };
        const bool bCentreFlat = ringIsFlat(branch.detectionRing);
        m_nFlat = m_nFlatNext;
        m_nFlatNext = ringIsFlat(branch.flatRing) ? 1 : 0;
        if (!bCentreFlat)
        {
            nLow = 1;
            nHigh = 1;
            for (int nTest = 0; nTest < branch.nTestCount && (nLow != 0 || nHigh != 0); ++nTest)
            {
                const LatticeTest& test = branch.pTests[nTest];
                int s[9];
                for (int i = 0; i < 9; ++i)
                    s[i] = sample(test.cells[i]);
                int nMedian = 0;
                const bool bUnique = medianValueCalculation(nMedian, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8]);
                int nLowIndicator = 0;
                int nHighIndicator = 0;
                ccFlag(nMedian, bUnique ? 1 : 0, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], &nLowIndicator,
                       &nHighIndicator);
                const bool bEnabled = CC_MASK[test.nMaskEntry] != 0;
                nLow = nLow != 0 && nLowIndicator == 0 && bEnabled ? 1 : 0;
                nHigh = nHigh != 0 && nHighIndicator == 0 && bEnabled ? 1 : 0;
            }
        }
    }
    if (nPosition >= nWidth)
    {
        nLow = 0;
        nHigh = 0;
        pFlagsLow[nPosition] = 0;
        pFlagsHigh[nPosition] = 0;
    }
    const int nLowCount = countFlags(nLow, pFlagsLow, pPendingLow, nPosition, nWidth);
    const int nHighCount = countFlags(nHigh, pFlagsHigh, pPendingHigh, nPosition, nWidth);
    moveFlags(nLow, pFlagsLow, pPendingLow, nPosition, nWidth);
    moveFlags(nHigh, pFlagsHigh, pPendingHigh, nPosition, nWidth);
    return std::max(nLowCount, nHighCount);
}
