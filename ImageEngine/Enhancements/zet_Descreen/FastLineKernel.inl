// The line kernel, built once per instruction set by the file that includes
// it after defining FAST_LINE_VARIANT. Everything here has internal linkage
// (and uses no inline code of the standard library), so that the linker can
// never hand code built for one instruction set to another.
//
// A line goes by in blocks of 32 pixels. For each block the seven history
// rows are taken 8 columns either side of it, clamped to the line as the
// windows clamp them; all samples of the windows are then plain loads at
// fixed offsets, 32 pixels per operation. Byte vectors hold samples and
// masks (0 or 0xFF per pixel); the kernel sums use 16-bit lanes.
#include "FastLine.h"
#include "ImageDescreen.h"

#include <cstddef>

namespace FAST_LINE_VARIANT
{
namespace
{
#include "ColourRows.inl"

typedef unsigned char Bytes __attribute__((vector_size(32)));
typedef unsigned char HalfBytes __attribute__((vector_size(16)));
typedef unsigned short Words __attribute__((vector_size(32)));

const int LANES = 32;
const int HALF = LANES / 2;
const int HALO = 8;
const int SPAN = LANES + 2 * HALO;
const int ROWS = CImageDescreen::HISTORY_SIZE;

inline Bytes loadBytes(const unsigned char* p)
{
    Bytes v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

inline void storeBytes(unsigned char* p, Bytes v)
{
    __builtin_memcpy(p, &v, sizeof v);
}

inline Words loadWidened(const unsigned char* p)
{
    HalfBytes v;
    __builtin_memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, Words);
}

inline Words loadWords(const unsigned short* p)
{
    Words v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

inline void storeWords(unsigned short* p, Words v)
{
    __builtin_memcpy(p, &v, sizeof v);
}

inline Bytes splat(unsigned char c)
{
    return Bytes{} + c;
}

inline Bytes mask(bool b)
{
    return splat(b ? 0xFF : 0);
}

inline Bytes minOf(Bytes a, Bytes b)
{
    return a < b ? a : b;
}

inline Bytes maxOf(Bytes a, Bytes b)
{
    return a > b ? a : b;
}

inline Bytes select(Bytes m, Bytes a, Bytes b)
{
    return (m & a) | (~m & b);
}

inline bool anySet(Bytes m)
{
    unsigned long long w[4];
    __builtin_memcpy(w, &m, sizeof w);
    return (w[0] | w[1] | w[2] | w[3]) != 0;
}

// Lanes [0, nFrom) as a mask; nFrom is clamped to 0 … 32.
inline Bytes lanesBelow(int nFrom)
{
    const Bytes LANE_INDEX = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                              16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    const int nBound = nFrom < 0 ? 0 : nFrom > LANES ? LANES : nFrom;
    return (Bytes)(LANE_INDEX < static_cast<unsigned char>(nBound));
}

// Two 16-lane halves back into one byte vector (values 0 … 255).
inline Bytes joinHalves(Words lo, Words hi)
{
    const HalfBytes loBytes = __builtin_convertvector(lo, HalfBytes);
    const HalfBytes hiBytes = __builtin_convertvector(hi, HalfBytes);
    Bytes v;
    __builtin_memcpy(&v, &loBytes, sizeof loBytes);
    __builtin_memcpy(reinterpret_cast<unsigned char*>(&v) + sizeof loBytes, &hiBytes, sizeof hiBytes);
    return v;
}

// A window sample: history row and column offset from the lane's centre.
struct Cell
{
    int nRow;
    int nOffset;
};

struct Lattice
{
    Cell cells[9];
};

struct Ring
{
    Cell cells[8];
};

struct BranchGeometry
{
    const Lattice* pLattices;
    int nLatticeCount;
    Ring detectionRing;  // around the detection centre, history row 4
    Ring flatRing;       // around the output pixel, history row 3
};

// The lattices and rings of the window tables, as offsets from the centre
// column (window column 6 for detection, 5 + 1 for the flat flag's centre).
const Lattice FAR_LATTICES[4] = {
    {{{2, 0}, {3, 1}, {4, 2}, {3, -1}, {4, 0}, {5, 1}, {4, -2}, {5, -1}, {6, 0}}},
    {{{2, -3}, {2, 0}, {2, 3}, {4, -3}, {4, 0}, {4, 3}, {6, -3}, {6, 0}, {6, 3}}},
    {{{1, -2}, {1, 0}, {1, 2}, {4, -2}, {4, 0}, {4, 2}, {6, -2}, {6, 0}, {6, 2}}},
    {{{2, -2}, {2, 0}, {2, 2}, {4, -2}, {4, 0}, {4, 2}, {6, -2}, {6, 0}, {6, 2}}},
};
const Lattice NEAR_LATTICES[3] = {
    {{{3, -2}, {3, 0}, {3, 2}, {4, -2}, {4, 0}, {4, 2}, {5, -2}, {5, 0}, {5, 2}}},
    {{{2, -1}, {2, 0}, {2, 1}, {4, -1}, {4, 0}, {4, 1}, {6, -1}, {6, 0}, {6, 1}}},
    {{{2, -2}, {2, 0}, {2, 2}, {4, -2}, {4, 0}, {4, 2}, {6, -2}, {6, 0}, {6, 2}}},
};
const BranchGeometry FAR_GEOMETRY = {
    FAR_LATTICES,
    4,
    {{{2, -2}, {2, 0}, {2, 2}, {4, -2}, {4, 2}, {6, -2}, {6, 0}, {6, 2}}},
    {{{1, -2}, {1, 0}, {1, 2}, {3, -2}, {3, 2}, {5, -2}, {5, 0}, {5, 2}}},
};
const BranchGeometry NEAR_GEOMETRY = {
    NEAR_LATTICES,
    3,
    {{{3, -1}, {3, 0}, {3, 1}, {4, -1}, {4, 1}, {5, -1}, {5, 0}, {5, 1}}},
    {{{2, -1}, {2, 0}, {2, 1}, {3, -1}, {3, 1}, {4, -1}, {4, 0}, {4, 1}}},
};

// Rows of one plane around a block: row r, index i stands for image column
// x0 − HALO + i, clamped to the line.
struct BlockRows
{
    const unsigned char* pRow[ROWS];
    unsigned char copy[ROWS][SPAN];
};

void gatherRows(const unsigned char* pLines, int nWidth, int nX0, BlockRows& rows)
{
    const std::size_t nRowBytes = static_cast<std::size_t>(nWidth);
    const bool bInside = nX0 - HALO >= 0 && nX0 - HALO + SPAN <= nWidth;
    for (int nRow = 0; nRow < ROWS; ++nRow)
    {
        const unsigned char* pLine = pLines + static_cast<std::size_t>(nRow) * nRowBytes;
        if (bInside)
        {
            rows.pRow[nRow] = pLine + (nX0 - HALO);
            continue;
        }
        // The part inside the line, then its first and last pixel repeated.
        const int nFirst = nX0 - HALO < 0 ? HALO - nX0 : 0;
        const int nEnd = nX0 - HALO + SPAN > nWidth ? nWidth - (nX0 - HALO) : SPAN;
        __builtin_memcpy(rows.copy[nRow] + nFirst, pLine + (nX0 - HALO + nFirst), static_cast<std::size_t>(nEnd - nFirst));
        __builtin_memset(rows.copy[nRow], pLine[0], static_cast<std::size_t>(nFirst));
        __builtin_memset(rows.copy[nRow] + nEnd, pLine[nWidth - 1], static_cast<std::size_t>(SPAN - nEnd));
        rows.pRow[nRow] = rows.copy[nRow];
    }
}

inline Bytes sampleAt(const BlockRows& rows, const Cell& cell, int nCentre)
{
    return loadBytes(rows.pRow[cell.nRow] + nCentre + cell.nOffset);
}

// Whether the eight samples of a ring span at most T_MIN_MAX1.
Bytes ringIsFlat(const BlockRows& rows, const Ring& ring, int nCentre)
{
    Bytes lowest = sampleAt(rows, ring.cells[0], nCentre);
    Bytes highest = lowest;
    for (int i = 1; i < 8; ++i)
    {
        const Bytes v = sampleAt(rows, ring.cells[i], nCentre);
        lowest = minOf(lowest, v);
        highest = maxOf(highest, v);
    }
    return (Bytes)(highest - lowest <= splat(CImageDescreen::T_MIN_MAX1));
}

inline void sortPair(Bytes& a, Bytes& b)
{
    const Bytes lower = minOf(a, b);
    b = maxOf(a, b);
    a = lower;
}

// The fifth smallest of nine, by a 19-step exchange network.
Bytes middleOfNine(const Bytes (&s)[9])
{
    Bytes p0 = s[0], p1 = s[1], p2 = s[2], p3 = s[3], p4 = s[4], p5 = s[5], p6 = s[6], p7 = s[7], p8 = s[8];
    sortPair(p1, p2);
    sortPair(p4, p5);
    sortPair(p7, p8);
    sortPair(p0, p1);
    sortPair(p3, p4);
    sortPair(p6, p7);
    sortPair(p1, p2);
    sortPair(p4, p5);
    sortPair(p7, p8);
    sortPair(p0, p3);
    sortPair(p5, p8);
    sortPair(p4, p7);
    sortPair(p3, p6);
    sortPair(p1, p4);
    sortPair(p2, p5);
    sortPair(p4, p7);
    sortPair(p4, p2);
    sortPair(p6, p4);
    sortPair(p4, p2);
    return p4;
}

// (sum of the eight samples other than the centre + 4) / 8.
Bytes ringMean(const BlockRows& rows, const Lattice& lattice, int nCentre)
{
    Words sums[2] = {Words{} + 4, Words{} + 4};
    for (int i = 0; i < 9; ++i)
    {
        if (i == 4)
            continue;
        const unsigned char* p = rows.pRow[lattice.cells[i].nRow] + nCentre + lattice.cells[i].nOffset;
        sums[0] += loadWidened(p);
        sums[1] += loadWidened(p + HALF);
    }
    return joinHalves(sums[0] >> 3, sums[1] >> 3);
}

// Whether a set of the 3 × 3 arrangement falls into two or more pieces
// through row and column neighbours (s1 … s9 at 0 … 8).
Bytes isBroken(const Bytes (&in)[9])
{
    const Bytes cornerCut = (in[0] & ~in[1] & ~in[3]) | (in[2] & ~in[1] & ~in[5]) | (in[6] & ~in[3] & ~in[7]) |
                            (in[8] & ~in[5] & ~in[7]);
    // Round the ring; members and joined pairs are counted as −1 per mask.
    const int RING[8] = {0, 1, 2, 5, 8, 7, 6, 3};
    Bytes members = Bytes{};
    Bytes joined = Bytes{};
    for (int i = 0; i < 8; ++i)
    {
        members += in[RING[i]];
        joined += in[RING[i]] & in[RING[(i + 1) % 8]];
    }
    const Bytes runs = joined - members;
    const Bytes manyRuns = (Bytes)(runs >= splat(2));
    return select(in[4], cornerCut, manyRuns);
}

// Bright samples running through the centre and branching off it.
Bytes brightBranches(const Bytes (&h)[9])
{
    const Bytes row = h[3] & h[5] & ((h[7] & (h[0] | h[2])) | (h[1] & (h[6] | h[8])));
    const Bytes column = h[1] & h[7] & ((h[5] & (h[0] | h[6])) | (h[3] & (h[2] | h[8])));
    const Bytes cross = h[1] & h[3] & h[5] & h[7];
    return h[4] & (row | column | cross);
}

// The low and high flags of the detection centres at lanes nCentre + l.
void detectFlags(const FastLineJob& job, const BlockRows& rows, int nCentre, Bytes& low, Bytes& high)
{
    const BranchGeometry& geometry = job.branch == DetectionBranch::Far ? FAR_GEOMETRY : NEAR_GEOMETRY;
    low = ~ringIsFlat(rows, geometry.detectionRing, nCentre);
    high = low;
    for (int nTest = 0; nTest < geometry.nLatticeCount && anySet(low | high); ++nTest)
    {
        if (!job.bTestEnabled[nTest])
        {
            low = high = Bytes{};
            break;
        }
        const Lattice& lattice = geometry.pLattices[nTest];
        Bytes s[9];
        for (int i = 0; i < 9; ++i)
            s[i] = sampleAt(rows, lattice.cells[i], nCentre);
        const Bytes middle = middleOfNine(s);
        Bytes equalCount = Bytes{};
        for (int i = 0; i < 9; ++i)
            equalCount += (Bytes)(s[i] == middle);
        const Bytes unique = (Bytes)(equalCount == splat(0xFF));
        Bytes median = middle;
        if (anySet(~unique))
            median = select(unique, middle, ringMean(rows, lattice, nCentre));
        Bytes lowSet[9];
        Bytes highSet[9];
        for (int i = 0; i < 9; ++i)
        {
            lowSet[i] = (Bytes)(s[i] <= median);
            highSet[i] = (Bytes)(s[i] >= median);
        }
        low &= ~isBroken(lowSet);
        high &= ~(isBroken(highSet) | (unique & brightBranches(highSet)));
    }
}

// Vertical sums of a plane's block rows over the columns of a block and its
// halo, for the weighted means.
struct ColumnSums
{
    unsigned short all7[SPAN];    // rows 0 … 6
    unsigned short odd7[SPAN];    // rows 0, 2, 4, 6 (dy = ±1, ±3)
    unsigned short all5[SPAN];    // rows 1 … 5
    unsigned short even5[SPAN];   // rows 1, 3, 5 (dy = 0, ±2)
    unsigned short all3[SPAN];    // rows 2 … 4
};

enum KernelSize
{
    WIDE7,
    MEDIUM5,
    NARROW3
};

// Only the sums of the kernels in use are formed.
void sumColumns(const BlockRows& rows, const bool (&bUsed)[3], ColumnSums& sums)
{
    for (int i = 0; i < SPAN; i += HALF)
    {
        Words r[ROWS];
        for (int nRow = 0; nRow < ROWS; ++nRow)
            r[nRow] = loadWidened(rows.pRow[nRow] + i);
        const Words middlePair = r[2] + r[4];
        if (bUsed[NARROW3])
            storeWords(sums.all3 + i, middlePair + r[3]);
        if (!bUsed[MEDIUM5] && !bUsed[WIDE7])
            continue;
        const Words even5 = r[1] + r[3] + r[5];
        storeWords(sums.even5 + i, even5);
        storeWords(sums.all5 + i, even5 + middlePair);
        const Words odd7 = r[0] + r[6] + middlePair;
        storeWords(sums.odd7 + i, odd7);
        storeWords(sums.all7 + i, odd7 + even5);
    }
}

// The weighted mean of one kernel for the 16 pixels of half nHalf: sums
// around the centre column, the centre taken out again.
Words weightedMean(const ColumnSums& sums, KernelSize kernel, int nHalf, Words centre)
{
    const int c = HALO + nHalf * HALF;
    auto at = [c](const unsigned short* p, int d) { return loadWords(p + c + d); };
    switch (kernel)
    {
    case WIDE7:
    {
        const Words sum = at(sums.all7, -3) + at(sums.all7, -2) + at(sums.all7, -1) + at(sums.all7, 0) +
                          at(sums.all7, 1) + at(sums.all7, 2) + at(sums.all7, 3) + at(sums.odd7, -3) +
                          at(sums.odd7, -1) + at(sums.odd7, 1) + at(sums.odd7, 3) - centre;
        return (sum + 32) >> 6;
    }
    case MEDIUM5:
    {
        const Words sum = at(sums.all5, -2) + at(sums.all5, -1) + at(sums.all5, 0) + at(sums.all5, 1) +
                          at(sums.all5, 2) + at(sums.even5, -2) + at(sums.even5, 0) + at(sums.even5, 2) -
                          centre - centre;
        return (sum + 16) >> 5;
    }
    case NARROW3:
        break;
    }
    const Words sum = at(sums.all3, -1) + at(sums.all3, 0) + at(sums.all3, 1) - centre;
    return (sum + 4) >> 3;
}

// Which kernel each pixel of a block gets; all three clear means the centre.
struct KernelChoice
{
    Bytes use[3];
};

// The output samples of one plane of a block.
Bytes smoothPlane(const BlockRows& rows, const KernelChoice& choice)
{
    const Bytes centre = loadBytes(rows.pRow[3] + HALO);
    const bool bAny[3] = {anySet(choice.use[WIDE7]), anySet(choice.use[MEDIUM5]), anySet(choice.use[NARROW3])};
    if (!bAny[WIDE7] && !bAny[MEDIUM5] && !bAny[NARROW3])
        return centre;
    ColumnSums sums;
    sumColumns(rows, bAny, sums);
    Bytes result = centre;
    for (int kernel = WIDE7; kernel <= NARROW3; ++kernel)
    {
        if (!bAny[kernel])
            continue;
        Words means[2];
        for (int nHalf = 0; nHalf < 2; ++nHalf)
            means[nHalf] = weightedMean(sums, static_cast<KernelSize>(kernel), nHalf,
                                        loadWidened(rows.pRow[3] + HALO + nHalf * HALF));
        result = select(choice.use[kernel], joinHalves(means[0], means[1]), result);
    }
    return result;
}

KernelChoice chooseKernels(Bytes counts, Bytes keep, const unsigned char* pMonoTh, const unsigned char* pColorTh,
                           Bytes saturated)
{
    Bytes thresholds[3];
    for (int i = 0; i < 3; ++i)
        thresholds[i] = select(saturated, splat(pColorTh[i]), splat(pMonoTh[i]));
    KernelChoice choice;
    Bytes taken = keep;
    for (int i = 0; i < 3; ++i)
    {
        choice.use[i] = ~taken & (Bytes)(counts < thresholds[i]);
        taken |= choice.use[i];
    }
    return choice;
}

// |Cb − 128| + |Cr − 128| above the chroma limit of the pixel's luminance.
Bytes isSaturated(Bytes y, Bytes cb, Bytes cr)
{
    const Bytes neutral = splat(128);
    const Bytes cbDistance = maxOf(cb, neutral) - minOf(cb, neutral);
    const Bytes crDistance = maxOf(cr, neutral) - minOf(cr, neutral);
    const Bytes limit = select((Bytes)(y > splat(CImageDescreen::SATURATION_Y1)),
                               splat(CImageDescreen::SATURATION_TH1),
                               select((Bytes)(y > splat(CImageDescreen::SATURATION_Y2)),
                                      splat(CImageDescreen::SATURATION_TH2), splat(CImageDescreen::SATURATION_TH3)));
    // The sum can reach 256, so compare without forming it.
    return (Bytes)(crDistance > limit) | (Bytes)(cbDistance > limit - crDistance);
}

// Flags of one set at positions x0 − 1 … x0 + 32 of the line being detected
// (index i for position x0 − 1 + i), with the previous line's rows beside
// them, for the three-by-three counts.
struct FlagWindow
{
    unsigned char fresh[SPAN];
    unsigned char row0[SPAN];
    unsigned char row1[SPAN];
};

// The history rows for positions x0 − 1 … x0 + 32. Position −1 counts
// nothing; position width counts nothing in row 0 (the line's last call
// clears it before counting) and whatever row 1 holds.
void gatherFlagRows(const unsigned char* pHistory, int nWidth, int nX0, FlagWindow& window)
{
    const unsigned char* pRow0 = pHistory;
    const unsigned char* pRow1 = pHistory + nWidth + 1;
    if (nX0 >= 1 && nX0 + LANES < nWidth)
    {
        __builtin_memcpy(window.row0, pRow0 + nX0 - 1, LANES + 2);
        __builtin_memcpy(window.row1, pRow1 + nX0 - 1, LANES + 2);
        return;
    }
    for (int i = 0; i < LANES + 2; ++i)
    {
        const int nPosition = nX0 - 1 + i;
        const bool bInLine = nPosition >= 0 && nPosition < nWidth;
        window.row0[i] = bInLine ? pRow0[nPosition] : 0;
        window.row1[i] = nPosition >= 0 && nPosition <= nWidth ? pRow1[nPosition] : 0;
    }
}

Bytes countFlags(const FlagWindow& window)
{
    Bytes count = Bytes{};
    for (int d = 0; d < 3; ++d)
        count += loadBytes(window.fresh + d) + loadBytes(window.row0 + d) + loadBytes(window.row1 + d);
    return count;
}

// A flag moves into row 0 once no count of the line needs the previous
// line's flag at its place; row 0's old flag moves into row 1.
void moveFlags(unsigned char* pHistory, int nWidth, const unsigned char* pFresh, int nFrom, int nTo)
{
    if (nTo <= nFrom)
        return;
    unsigned char* pRow0 = pHistory;
    unsigned char* pRow1 = pHistory + nWidth + 1;
    const std::size_t nCount = static_cast<std::size_t>(nTo - nFrom);
    __builtin_memcpy(pRow1 + nFrom, pRow0 + nFrom, nCount);
    __builtin_memcpy(pRow0 + nFrom, pFresh, nCount);
}

struct LineSet
{
    unsigned char* pHistory;
    unsigned char* pPending;
    FlagWindow window;
};

// The output of one block: grey bytes, or three planes turned into RGB.
void writeBlock(const FastLineJob& job, int nX0, int nCount, Bytes y, Bytes cb, Bytes cr)
{
    if (!job.bColour)
    {
        unsigned char out[LANES];
        storeBytes(out, y);
        __builtin_memcpy(job.pDestination + nX0, out, static_cast<std::size_t>(nCount));
        return;
    }
    unsigned char planes[3][LANES];
    storeBytes(planes[0], y);
    storeBytes(planes[1], cb);
    storeBytes(planes[2], cr);
    // The last pixel of a line takes the chroma of the pixel before it.
    const int nLast = job.nWidth - 1 - nX0;
    const int nBeforeLast = nLast - 1;
    if (nBeforeLast >= 0 && nBeforeLast < nCount)
    {
        *job.pSavedCb = planes[1][nBeforeLast];
        *job.pSavedCr = planes[2][nBeforeLast];
    }
    if (nLast >= 0 && nLast < nCount)
    {
        planes[1][nLast] = static_cast<unsigned char>(*job.pSavedCb);
        planes[2][nLast] = static_cast<unsigned char>(*job.pSavedCr);
    }
    colour_rows::yCbCrRowToRgb(planes[0], planes[1], planes[2], nCount, job.pDestination + 3 * static_cast<std::size_t>(nX0));
}

void processLine(const FastLineJob& job)
{
    const int nWidth = job.nWidth;
    const bool bDetect = job.branch != DetectionBranch::None;
    const BranchGeometry& geometry = job.branch == DetectionBranch::Far ? FAR_GEOMETRY : NEAR_GEOMETRY;
    LineSet sets[2] = {{job.pFlagsLow, job.pPendingLow, {}}, {job.pFlagsHigh, job.pPendingHigh, {}}};
    // Flags of positions x0 − 1 and x0 carried from block to block; at the
    // start of a line position 0 is the pending pair's newer entry.
    unsigned char carried[2][2];
    for (int s = 0; s < 2; ++s)
    {
        carried[s][0] = 0;
        carried[s][1] = sets[s].pPending[1];
    }
    BlockRows rowsY;
    BlockRows rowsCb;
    BlockRows rowsCr;
    for (int nX0 = 0; nX0 < nWidth; nX0 += LANES)
    {
        const int nCount = nWidth - nX0 < LANES ? nWidth - nX0 : LANES;
        gatherRows(job.pLinesY, nWidth, nX0, rowsY);

        // New flags of positions x0 + 1 … x0 + 32; position width and beyond
        // are outside the line and hold 0.
        Bytes fresh[2] = {Bytes{}, Bytes{}};
        if (bDetect)
        {
            detectFlags(job, rowsY, HALO + 1, fresh[0], fresh[1]);
            const Bytes inLine = lanesBelow(nWidth - 1 - nX0);
            fresh[0] &= inLine;
            fresh[1] &= inLine;
        }
        Bytes counts = Bytes{};
        for (int s = 0; s < 2; ++s)
        {
            FlagWindow& window = sets[s].window;
            window.fresh[0] = carried[s][0];
            window.fresh[1] = carried[s][1];
            storeBytes(window.fresh + 2, fresh[s] & splat(1));
            gatherFlagRows(sets[s].pHistory, nWidth, nX0, window);
            counts = maxOf(counts, countFlags(window));
            // Positions x0 − 1 … x0 + nCount − 2 are no longer needed by the
            // counts of this line.
            const int nFrom = nX0 == 0 ? 0 : nX0 - 1;
            moveFlags(sets[s].pHistory, nWidth, window.fresh + (nFrom - (nX0 - 1)), nFrom, nX0 + nCount - 1);
            carried[s][0] = window.fresh[nCount];
            carried[s][1] = window.fresh[nCount + 1];
        }

        if (!job.bWriteOutput)
            continue;
        const Bytes edges = ~lanesBelow(nWidth - 1 - nX0) | lanesBelow(4 - nX0);
        const Bytes flat = bDetect ? ringIsFlat(rowsY, geometry.flatRing, HALO) : mask(job.bFlatBelowDetection);
        const Bytes keep = edges | flat | mask(job.bKeepAll);
        const Bytes centreY = loadBytes(rowsY.pRow[3] + HALO);
        if (!job.bColour)
        {
            const KernelChoice choice = chooseKernels(counts, keep, job.pMonoTh, job.pMonoTh, Bytes{});
            writeBlock(job, nX0, nCount, smoothPlane(rowsY, choice), Bytes{}, Bytes{});
            continue;
        }
        gatherRows(job.pLinesCb, nWidth, nX0, rowsCb);
        gatherRows(job.pLinesCr, nWidth, nX0, rowsCr);
        const Bytes saturated = isSaturated(centreY, loadBytes(rowsCb.pRow[3] + HALO), loadBytes(rowsCr.pRow[3] + HALO));
        const KernelChoice choice = chooseKernels(counts, keep, job.pMonoTh, job.pColorTh, saturated);
        writeBlock(job, nX0, nCount, smoothPlane(rowsY, choice), smoothPlane(rowsCb, choice),
                   smoothPlane(rowsCr, choice));
    }
    // The line's last position: its flag and row 0's old one move on, and
    // the position beyond the line is cleared.
    for (int s = 0; s < 2; ++s)
    {
        unsigned char* pRow0 = sets[s].pHistory;
        unsigned char* pRow1 = pRow0 + nWidth + 1;
        pRow1[nWidth - 1] = pRow0[nWidth - 1];
        pRow0[nWidth - 1] = carried[s][0];
        pRow0[nWidth] = 0;
        sets[s].pPending[0] = carried[s][0];
        sets[s].pPending[1] = 0;
    }
}
}

const FastKernels KERNELS = {processLine, colour_rows::rgbRowToYCbCr, colour_rows::yCbCrRowToRgb};
}
