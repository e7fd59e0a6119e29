// The engine's fast line procedure: one line of detection and enhancement
// computed many pixels at a time, with the same bytes, flag histories and
// pending pairs as the stage-by-stage procedure.
//
// The caller shifts the histories and converts the new line first; the line
// kernel then reads the histories, updates the two flag histories and the
// pending pairs, the saved chroma, and writes the output row when asked.
#ifndef ZET_DESCREEN_FAST_LINE_H
#define ZET_DESCREEN_FAST_LINE_H

// Which lattices and rings the detection uses, by resolution.
enum class DetectionBranch
{
    None,  // below 300 dpi: no detection, every new flag is 0
    Near,  // 300 … 599 dpi
    Far    // 600 dpi and above
};

struct FastLineJob
{
    // Histories of seven rows of width bytes; the chroma ones are read only
    // for a colour line.
    const unsigned char* pLinesY;
    const unsigned char* pLinesCb;
    const unsigned char* pLinesCr;
    int nWidth;
    bool bColour;

    DetectionBranch branch;
    // Whether each lattice test of the branch is switched on, in table order.
    bool bTestEnabled[4];
    // Flag histories (two rows of width + 1 bytes) and pending pairs.
    unsigned char* pFlagsLow;
    unsigned char* pFlagsHigh;
    unsigned char* pPendingLow;
    unsigned char* pPendingHigh;

    // The output row is written only once three lines are in; while the
    // first three output rows of an image are written, every pixel keeps its
    // samples.
    bool bWriteOutput;
    bool bKeepAll;
    // Below 300 dpi the flat flag stays what it was for the whole line.
    bool bFlatBelowDetection;
    const unsigned char* pMonoTh;
    const unsigned char* pColorTh;
    int* pSavedCb;
    int* pSavedCr;
    unsigned char* pDestination;
};

// The fast procedure's pieces that are built once per instruction set: the
// line kernel and the row conversions of colour lines on the way in and out.
struct FastKernels
{
    void (*processLine)(const FastLineJob& job);
    void (*rgbRowToYCbCr)(const unsigned char* pRgb, int nCount, unsigned char* pY, unsigned char* pCb,
                          unsigned char* pCr);
    void (*yCbCrRowToRgb)(const unsigned char* pY, const unsigned char* pCb, const unsigned char* pCr, int nCount,
                          unsigned char* pRgb);
};

DetectionBranch DetectionBranchFor(unsigned int nDpi);

// Moves the histories up by one row and takes in the new line (white without
// colour when there is none), as imageShift does.
void ShiftLineIn(const FastKernels& kernels, const unsigned char* pSourceRow, unsigned char* pLinesY,
                 unsigned char* pLinesCb, unsigned char* pLinesCr, int nWidth, bool bColour);

// The kernel leaves the windows and the flat flags alone; after a call's
// last line they are set to what the stage-by-stage procedure leaves: the
// windows of the line's last pixel, and the flat flags of that pixel's
// output-row ring and of the ring one column further.
void SettleWindow(int (&nWindow)[7][11], const unsigned char* pLines, int nWidth);
void SettleFlatFlags(const unsigned char* pLinesY, int nWidth, DetectionBranch branch, int& nFlat,
                     int& nFlatNext);

// One build of the line kernel per instruction set; the AVX2 one exists only
// where the compiler targets x86.
namespace fast_line_portable
{
extern const FastKernels KERNELS;
}
#if defined(__i386__) || defined(__x86_64__)
#  define ZET_DESCREEN_HAS_AVX2_KERNEL 1
namespace fast_line_avx2
{
extern const FastKernels KERNELS;
}
#endif

#endif
