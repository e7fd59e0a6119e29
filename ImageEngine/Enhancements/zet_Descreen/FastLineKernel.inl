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

#if defined(__SSE2__)
#  include <immintrin.h>
#endif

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

// Lane comparisons as masks. Without AVX2 the compiler would compare a
// 32-byte vector lane by lane in scalar code, so there the two 16-byte
// halves are compared on their own.
inline Bytes equalTo(Bytes a, Bytes b)
{
#if defined(__AVX2__)
    return (Bytes)(a == b);
#elif defined(__SSE2__)
    __m128i halves[2][2];
    __builtin_memcpy(halves[0], &a, sizeof a);
    __builtin_memcpy(halves[1], &b, sizeof b);
    const __m128i equal[2] = {_mm_cmpeq_epi8(halves[0][0], halves[1][0]), _mm_cmpeq_epi8(halves[0][1], halves[1][1])};
    Bytes result;
    __builtin_memcpy(&result, equal, sizeof result);
    return result;
#else
    return (Bytes)(a == b);
#endif
}

inline Bytes atMost(Bytes a, Bytes b)
{
    return equalTo(minOf(a, b), a);
}

inline Bytes atLeast(Bytes a, Bytes b)
{
    return equalTo(maxOf(a, b), a);
}

inline Bytes below(Bytes a, Bytes b)
{
    return ~atLeast(a, b);
}

inline Bytes above(Bytes a, Bytes b)
{
    return ~atMost(a, b);
}

inline Bytes select(Bytes m, Bytes a, Bytes b)
{
    return (m & a) | (~m & b);
}

inline bool anySet(Bytes m)
{
#if defined(__AVX2__)
    return !_mm256_testz_si256(reinterpret_cast<__m256i>(m), reinterpret_cast<__m256i>(m));
#elif defined(__SSE2__)
    const HalfBytes low = __builtin_shufflevector(m, m, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const HalfBytes high =
        __builtin_shufflevector(m, m, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    const HalfBytes either = low | high;
    return _mm_movemask_epi8(_mm_cmpeq_epi8(reinterpret_cast<__m128i>(either), _mm_setzero_si128())) != 0xFFFF;
#else
    unsigned long long w[4];
    __builtin_memcpy(w, &m, sizeof w);
    return (w[0] | w[1] | w[2] | w[3]) != 0;
#endif
}

// The lanes of current moved up by one or two, the lowest filled from the
// top of previous: the flags one and two positions to the left.
inline Bytes shiftInOne(Bytes previous, Bytes current)
{
    return __builtin_shufflevector(previous, current, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46,
                                   47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62);
}

inline Bytes shiftInTwo(Bytes previous, Bytes current)
{
    return __builtin_shufflevector(previous, current, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45,
                                   46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61);
}

// Lanes [0, nFrom) as a mask; nFrom is clamped to 0 … 32.
inline Bytes lanesBelow(int nFrom)
{
    const Bytes LANE_INDEX = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                              16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    const int nBound = nFrom < 0 ? 0 : nFrom > LANES ? LANES : nFrom;
    return below(LANE_INDEX, splat(static_cast<unsigned char>(nBound)));
}

// Two 16-lane halves back into one byte vector (values 0 … 255).
inline Bytes joinHalves(Words lo, Words hi)
{
    const HalfBytes loBytes = __builtin_convertvector(lo, HalfBytes);
    const HalfBytes hiBytes = __builtin_convertvector(hi, HalfBytes);
    return __builtin_shufflevector(loBytes, hiBytes, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                                   19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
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
        __builtin_memcpy(rows.copy[nRow] + nFirst, pLine + (nX0 - HALO + nFirst),
                         static_cast<std::size_t>(nEnd - nFirst));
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
    return atMost(highest - lowest, splat(CImageDescreen::T_MIN_MAX1));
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
    const Bytes manyRuns = atLeast(runs, splat(2));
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
            equalCount += equalTo(s[i], middle);
        const Bytes unique = equalTo(equalCount, splat(0xFF));
        Bytes median = middle;
        if (anySet(~unique))
            median = select(unique, middle, ringMean(rows, lattice, nCentre));
        Bytes lowSet[9];
        Bytes highSet[9];
        for (int i = 0; i < 9; ++i)
        {
            lowSet[i] = atMost(s[i], median);
            highSet[i] = atLeast(s[i], median);
        }
        low &= ~isBroken(lowSet);
        high &= ~(isBroken(highSet) | (unique & brightBranches(highSet)));
    }
}

// Vertical sums of a plane's block rows over the columns of a block and its
// halo, for the weighted means: three runs of 16 columns each, kept in
// registers (reading them back from memory at the unaligned offsets of the
// kernels would wait on the stores that just wrote them).
const int CHUNKS = SPAN / HALF;

struct ColumnSums
{
    Words all7[CHUNKS];    // rows 0 … 6
    Words odd7[CHUNKS];    // rows 0, 2, 4, 6 (dy = ±1, ±3)
    Words all5[CHUNKS];    // rows 1 … 5
    Words even5[CHUNKS];   // rows 1, 3, 5 (dy = 0, ±2)
    Words all3[CHUNKS];    // rows 2 … 4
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
    for (int i = 0; i < CHUNKS; ++i)
    {
        Words r[ROWS];
        for (int nRow = 0; nRow < ROWS; ++nRow)
            r[nRow] = loadWidened(rows.pRow[nRow] + i * HALF);
        const Words middlePair = r[2] + r[4];
        sums.all3[i] = middlePair + r[3];
        if (!bUsed[MEDIUM5] && !bUsed[WIDE7])
            continue;
        sums.even5[i] = r[1] + r[3] + r[5];
        sums.all5[i] = sums.even5[i] + middlePair;
        sums.odd7[i] = r[0] + r[6] + middlePair;
        sums.all7[i] = sums.odd7[i] + sums.even5[i];
    }
}

// Columns HALO + D … HALO + D + 15 of two consecutive runs: the sums at
// offset D from the 16 pixels of a half block.
template <int D>
inline Words at(const Words (&runs)[CHUNKS], int nHalf)
{
    return __builtin_shufflevector(runs[nHalf], runs[nHalf + 1], HALO + D, HALO + D + 1, HALO + D + 2, HALO + D + 3,
                                   HALO + D + 4, HALO + D + 5, HALO + D + 6, HALO + D + 7, HALO + D + 8,
                                   HALO + D + 9, HALO + D + 10, HALO + D + 11, HALO + D + 12, HALO + D + 13,
                                   HALO + D + 14, HALO + D + 15);
}

// The weighted mean of one kernel for the 16 pixels of half nHalf: sums
// around the centre column, the centre taken out again.
Words weightedMean(const ColumnSums& sums, KernelSize kernel, int nHalf, Words centre)
{
    switch (kernel)
    {
    case WIDE7:
    {
        const Words sum = at<-3>(sums.all7, nHalf) + at<-2>(sums.all7, nHalf) + at<-1>(sums.all7, nHalf) +
                          at<0>(sums.all7, nHalf) + at<1>(sums.all7, nHalf) + at<2>(sums.all7, nHalf) +
                          at<3>(sums.all7, nHalf) + at<-3>(sums.odd7, nHalf) + at<-1>(sums.odd7, nHalf) +
                          at<1>(sums.odd7, nHalf) + at<3>(sums.odd7, nHalf) - centre;
        return (sum + 32) >> 6;
    }
    case MEDIUM5:
    {
        const Words sum = at<-2>(sums.all5, nHalf) + at<-1>(sums.all5, nHalf) + at<0>(sums.all5, nHalf) +
                          at<1>(sums.all5, nHalf) + at<2>(sums.all5, nHalf) + at<-2>(sums.even5, nHalf) +
                          at<0>(sums.even5, nHalf) + at<2>(sums.even5, nHalf) - centre - centre;
        return (sum + 16) >> 5;
    }
    case NARROW3:
        break;
    }
    const Words sum = at<-1>(sums.all3, nHalf) + at<0>(sums.all3, nHalf) + at<1>(sums.all3, nHalf) - centre;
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
        choice.use[i] = ~taken & below(counts, thresholds[i]);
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
    const Bytes limit = select(above(y, splat(CImageDescreen::SATURATION_Y1)),
                               splat(CImageDescreen::SATURATION_TH1),
                               select(above(y, splat(CImageDescreen::SATURATION_Y2)),
                                      splat(CImageDescreen::SATURATION_TH2), splat(CImageDescreen::SATURATION_TH3)));
    // The sum can reach 256, so compare without forming it.
    return above(crDistance, limit) | above(cbDistance, limit - crDistance);
}

// At the ends of a line, the flags of one set at positions x0 − 1 … x0 + 32
// of the line being detected (index i for position x0 − 1 + i), with the
// previous lines' rows beside them, for the three-by-three counts. Blocks
// inside the line read the history rows in place instead.
struct FlagWindow
{
    unsigned char fresh[SPAN];
    unsigned char row0[SPAN];
    unsigned char row1[SPAN];
};

// The flags of a history row at positions x0 − 1 … x0 + 32 that lie below
// nEnd, at window index position − (x0 − 1); zeros elsewhere.
void copyFlagRow(const unsigned char* pRow, int nX0, int nEnd, unsigned char* pWindow)
{
    __builtin_memset(pWindow, 0, LANES + 2);
    const int nFirst = nX0 - 1 < 0 ? 0 : nX0 - 1;
    const int nLast = nX0 + LANES + 1 < nEnd ? nX0 + LANES + 1 : nEnd;
    if (nLast > nFirst)
        __builtin_memcpy(pWindow + (nFirst - (nX0 - 1)), pRow + nFirst, static_cast<std::size_t>(nLast - nFirst));
}

// The history rows for positions x0 − 1 … x0 + 32. Position −1 counts
// nothing; position width counts nothing in row 0 (the line's last call
// clears it before counting) and whatever row 1 holds.
void gatherFlagRows(const unsigned char* pHistory, int nWidth, int nX0, FlagWindow& window)
{
    const unsigned char* pRow0 = pHistory;
    const unsigned char* pRow1 = pHistory + nWidth + 1;
    copyFlagRow(pRow0, nX0, nWidth, window.row0);
    copyFlagRow(pRow1, nX0, nWidth + 1, window.row1);
}

Bytes countRows(const FlagWindow& window)
{
    Bytes count = Bytes{};
    for (int d = 0; d < 3; ++d)
        count += loadBytes(window.row0 + d) + loadBytes(window.row1 + d);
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
    colour_rows::yCbCrRowToRgb(planes[0], planes[1], planes[2], nCount,
                               job.pDestination + 3 * static_cast<std::size_t>(nX0));
}

void processLine(const FastLineJob& job)
{
    const int nWidth = job.nWidth;
    const bool bDetect = job.branch != DetectionBranch::None;
    const BranchGeometry& geometry = job.branch == DetectionBranch::Far ? FAR_GEOMETRY : NEAR_GEOMETRY;
    LineSet sets[2] = {{job.pFlagsLow, job.pPendingLow, {}}, {job.pFlagsHigh, job.pPendingHigh, {}}};
    // The previous block's new flags, whose top two lanes are positions
    // x0 − 1 and x0; before the first block, position 0 is the pending pair's
    // newer entry and position −1 counts nothing.
    Bytes previous[2];
    unsigned char lastFlag[2] = {0, 0};
    for (int s = 0; s < 2; ++s)
    {
        previous[s] = Bytes{};
        previous[s][LANES - 1] = sets[s].pPending[1];
    }
    BlockRows rowsY;
    BlockRows rowsCb;
    BlockRows rowsCr;
    for (int nX0 = 0; nX0 < nWidth; nX0 += LANES)
    {
        const int nCount = nWidth - nX0 < LANES ? nWidth - nX0 : LANES;
        const bool bInside = nX0 >= 1 && nX0 + LANES < nWidth;
        // Copies at the ends of the line are made first, so that their stores
        // are done by the time the loads of the block read them.
        if (!bInside)
            for (LineSet& set : sets)
                gatherFlagRows(set.pHistory, nWidth, nX0, set.window);
        if (job.bColour && job.bWriteOutput)
        {
            gatherRows(job.pLinesCb, nWidth, nX0, rowsCb);
            gatherRows(job.pLinesCr, nWidth, nX0, rowsCr);
        }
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
            const Bytes current = fresh[s] & splat(1);
            const Bytes atLeft = shiftInOne(previous[s], current);
            const Bytes twoLeft = shiftInTwo(previous[s], current);
            previous[s] = current;
            if (nX0 + LANES >= nWidth)
                lastFlag[s] = nCount >= 2 ? current[nCount - 2] : atLeft[0];
            if (bInside)
            {
                // The history rows are read in place; positions x0 − 1 …
                // x0 + 30 are no longer needed by this line's counts and move
                // on at once.
                unsigned char* pRow0 = sets[s].pHistory + (nX0 - 1);
                unsigned char* pRow1 = pRow0 + nWidth + 1;
                const Bytes row0 = loadBytes(pRow0);
                const Bytes count = twoLeft + atLeft + current + row0 + loadBytes(pRow0 + 1) + loadBytes(pRow0 + 2) +
                                    loadBytes(pRow1) + loadBytes(pRow1 + 1) + loadBytes(pRow1 + 2);
                counts = maxOf(counts, count);
                storeBytes(pRow1, row0);
                storeBytes(pRow0, twoLeft);
                continue;
            }
            FlagWindow& window = sets[s].window;
            counts = maxOf(counts, twoLeft + atLeft + current + countRows(window));
            storeBytes(window.fresh, twoLeft);
            storeBytes(window.fresh + 2, current);
            // Positions x0 − 1 … x0 + nCount − 2 are no longer needed by the
            // counts of this line.
            const int nFrom = nX0 == 0 ? 0 : nX0 - 1;
            moveFlags(sets[s].pHistory, nWidth, window.fresh + (nFrom - (nX0 - 1)), nFrom, nX0 + nCount - 1);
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
        const Bytes saturated =
            isSaturated(centreY, loadBytes(rowsCb.pRow[3] + HALO), loadBytes(rowsCr.pRow[3] + HALO));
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
        pRow0[nWidth - 1] = lastFlag[s];
        pRow0[nWidth] = 0;
        sets[s].pPending[0] = lastFlag[s];
        sets[s].pPending[1] = 0;
    }
}
}

const FastKernels KERNELS = {processLine, colour_rows::rgbRowToYCbCr, colour_rows::yCbCrRowToRgb};
}
