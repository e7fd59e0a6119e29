// CImageDescreen: construction, Create and the strip protocol of Apply.
//
// A strip is a run of source rows with the image's row stride; the first strip
// of an image is FIRST_STRIP, the last call LAST_STRIP, and every call of one
// image uses the same width, bpp and row layout. Each line enters a seven-line
// history and is written out three lines later, when it has reached the centre
// row; LAST_STRIP pushes three flush lines through to write the rest. The
// destination of each call continues where the previous result left it.
// Each line goes through the fast kernel of EngineKernels (the fastest the
// processor runs) or, when tests choose it, through the protected stages one
// pixel at a time; both leave the same bytes and the same engine state.
// The engine owns its five history blocks; the caller owns source and
// destination. Apply returns the destination bytes it advanced over (or would,
// given no destination), or APPLY_FAILED after writing the reason to the
// module log; a failed allocation propagates as std::bad_alloc.
#include "ImageDescreen.h"

#include "EngineBuffers.h"
#include "EngineKernels.h"
#include "FastLine.h"
#include "ModuleLog.h"

#include <cstddef>
#include <cstdint>

namespace
{
const unsigned long APPLY_FAILED = 0xFFFFFFFFul;
const unsigned int FLAG_ROWS = 2;
const unsigned char LUMINANCE_FILL = 255;
const unsigned char CHROMA_FILL = 128;
const unsigned char FLAG_FILL = 0;

// White without colour in the columns the windows use.
void resetWindows(int (&nWindowY)[7][11], int (&nWindowCb)[7][11], int (&nWindowCr)[7][11])
{
    for (int nRow = 0; nRow < CImageDescreen::HISTORY_SIZE; ++nRow)
    {
        for (int nColumn = 2; nColumn <= 10; ++nColumn)
        {
            nWindowY[nRow][nColumn] = LUMINANCE_FILL;
            nWindowCb[nRow][nColumn] = CHROMA_FILL;
            nWindowCr[nRow][nColumn] = CHROMA_FILL;
        }
    }
}

void resetPendingFlags(unsigned char (&byPendingLow)[2], unsigned char (&byPendingHigh)[2])
{
    byPendingLow[0] = byPendingLow[1] = 0;
    byPendingHigh[0] = byPendingHigh[1] = 0;
}
}

const unsigned char CImageDescreen::HISTORY_SIZE;
const unsigned char CImageDescreen::T_MIN_MAX1;
const unsigned char CImageDescreen::MONO_TH_600dpi[3] = {3, 4, 5};
const unsigned char CImageDescreen::MONO_TH_300dpi[3] = {0, 3, 5};
const unsigned char CImageDescreen::MONO_TH_150dpi[3] = {0, 0, 10};
const unsigned char CImageDescreen::COLOR_TH_600dpi[3] = {3, 4, 5};
const unsigned char CImageDescreen::COLOR_TH_300dpi[3] = {0, 3, 5};
const unsigned char CImageDescreen::COLOR_TH_150dpi[3] = {0, 0, 10};
const unsigned char CImageDescreen::SATURATION_TH1;
const unsigned char CImageDescreen::SATURATION_TH2;
const unsigned char CImageDescreen::SATURATION_TH3;
const unsigned char CImageDescreen::SATURATION_Y1;
const unsigned char CImageDescreen::SATURATION_Y2;
const unsigned char CImageDescreen::T_LOW_CUTOFF;
const unsigned char CImageDescreen::T_HIGH_CUTOFF;
const unsigned char CImageDescreen::CC_MASK_EN;
// Constant-initialised, so the switches are in place before any other
// initialiser of the library could construct an engine.
unsigned char CImageDescreen::CC_MASK[7] = {
    CC_MASK_EN & (1 << 0), CC_MASK_EN & (1 << 1), CC_MASK_EN & (1 << 2), CC_MASK_EN & (1 << 3),
    CC_MASK_EN & (1 << 4), CC_MASK_EN & (1 << 5), CC_MASK_EN & (1 << 6),
};

CImageDescreen::CImageDescreen()
    : m_nFlatNext(0),
      m_nFlat(0),
      m_pMonoTh(MONO_TH_600dpi),
      m_pColorTh(COLOR_TH_600dpi),
      m_nSavedCb(128),
      m_nSavedCr(128),
      m_pLinesY(nullptr),
      m_pFlagsLow(nullptr),
      m_pFlagsHigh(nullptr),
      m_pLinesCb(nullptr),
      m_pLinesCr(nullptr),
      m_byPendingLow{0, 0},
      m_byPendingHigh{0, 0},
      m_nDpi(0),
      m_nLinesWidth(0),
      m_nFlagsWidth(0),
      m_nLineCount(0),
      m_nAlignment(1)
{
    resetWindows(m_nWindowY, m_nWindowCb, m_nWindowCr);
}

CImageDescreen::~CImageDescreen()
{
    delete[] m_pLinesY;
    delete[] m_pFlagsLow;
    delete[] m_pFlagsHigh;
    delete[] m_pLinesCb;
    delete[] m_pLinesCr;
}

void CImageDescreen::Create(unsigned int nDpi, unsigned int nAlignment)
{
    m_nAlignment = nAlignment;
    if (nDpi >= 600)
    {
        m_pMonoTh = MONO_TH_600dpi;
        m_pColorTh = COLOR_TH_600dpi;
    }
    else if (nDpi < 300)
    {
        m_pMonoTh = MONO_TH_150dpi;
        m_pColorTh = COLOR_TH_150dpi;
    }
    else
    {
        m_pMonoTh = MONO_TH_300dpi;
        m_pColorTh = COLOR_TH_300dpi;
    }
    m_nDpi = nDpi;
    resetWindows(m_nWindowY, m_nWindowCb, m_nWindowCr);
    resetPendingFlags(m_byPendingLow, m_byPendingHigh);
    // An earlier image at 300 dpi or more leaves the flat flags set by its
    // white flush lines; below 300 dpi nothing would clear them again.
    m_nFlat = 0;
    m_nFlatNext = 0;
}

unsigned int CImageDescreen::GetBufferSize() const
{
    return 3;
}

unsigned long CImageDescreen::Apply(unsigned long nSourceWidth, unsigned long nSourceHeight, unsigned int nBpp,
                                    const unsigned char* pSource, FilterStage eStage, unsigned char* pDestination)
{
    if (nBpp != 24 && nBpp != 8)
    {
        ImageProcessingLogger()->Print("CImageDescreen::Apply: use descreen with 24 and 8 bpp image only!");
        return APPLY_FAILED;
    }
    if ((pSource == nullptr || nSourceHeight == 0) && eStage != LAST_STRIP)
    {
        ImageProcessingLogger()->Print("CImageDescreen::Apply: bad source!");
        return APPLY_FAILED;
    }
    if (nSourceWidth == 0)
    {
        ImageProcessingLogger()->Print("CImageDescreen::Apply: bad source!");
        return APPLY_FAILED;
    }
    // A zero alignment, or one whose rounding wraps, gives a stride shorter
    // than the row and a negative padding, which would walk backwards
    // through the caller's buffers.
    if (!rowStrideFits(static_cast<std::uint32_t>(nSourceWidth), nBpp, m_nAlignment))
    {
        ImageProcessingLogger()->Print("CImageDescreen::Apply: bad source!");
        return APPLY_FAILED;
    }

    const unsigned int nWidth = static_cast<unsigned int>(nSourceWidth);
    resizeMatrix(&m_pLinesY, m_nLinesWidth, HISTORY_SIZE, nWidth, HISTORY_SIZE, LUMINANCE_FILL);
    resizeMatrix(&m_pLinesCb, m_nLinesWidth, HISTORY_SIZE, nWidth, HISTORY_SIZE, CHROMA_FILL);
    resizeMatrix(&m_pLinesCr, m_nLinesWidth, HISTORY_SIZE, nWidth, HISTORY_SIZE, CHROMA_FILL);
    m_nLinesWidth = nWidth;
    resizeMatrix(&m_pFlagsLow, m_nFlagsWidth, FLAG_ROWS, nWidth + 1, FLAG_ROWS, FLAG_FILL);
    resizeMatrix(&m_pFlagsHigh, m_nFlagsWidth, FLAG_ROWS, nWidth + 1, FLAG_ROWS, FLAG_FILL);
    m_nFlagsWidth = nWidth + 1;
    if (m_pLinesY == nullptr || m_pLinesCb == nullptr || m_pLinesCr == nullptr || m_pFlagsLow == nullptr ||
        m_pFlagsHigh == nullptr)
    {
        ImageProcessingLogger()->Print("CImageDescreen::Apply: not enough memory");
        return APPLY_FAILED;
    }

    const std::uint32_t nStride = rowStride(nWidth, nBpp, m_nAlignment);
    const std::uint32_t nPadding = nStride - ((nWidth * nBpp) >> 3);
    const int nLineWidth = static_cast<int>(nWidth);

    // One line in, and once the history holds three lines, one line out.
    // Returns the destination bytes advanced over.
    auto processLineStageByStage = [&](const unsigned char* pSourceRow, unsigned char* pWrite) -> std::size_t {
        unsigned char* const pLineStart = pWrite;
        imageShift(pSourceRow, m_pLinesY, m_pLinesCb, m_pLinesCr, 6, nLineWidth, nBpp,
                   static_cast<int>(m_nLineCount));
        m_nFlatNext = 0;
        for (int nX = 0; nX < nLineWidth; ++nX)
        {
            windowGeneration(m_pLinesY, m_pLinesCb, m_pLinesCr, nX, nLineWidth, nBpp);
            const int nCount = realEdgeDetection(nLineWidth, nX + 1, m_pFlagsLow, m_pFlagsHigh, m_byPendingLow,
                                                 m_byPendingHigh);
            if (m_nLineCount >= 3)
            {
                if (nBpp == 24)
                {
                    imageEnhancementColor(nCount, nX, static_cast<int>(m_nLineCount), pWrite, nLineWidth);
                    pWrite += 3;
                }
                else
                {
                    imageEnhancementMono(nCount, nX, static_cast<int>(m_nLineCount), pWrite, nLineWidth);
                    pWrite += 1;
                }
            }
        }
        if (m_nLineCount >= 3)
            pWrite += nPadding;
        ++m_nLineCount;
        return static_cast<std::size_t>(pWrite - pLineStart);
    };

    // The same line, the whole of it at once by the fast kernel; the windows
    // and flat flags are settled once the call's last line is done.
    const FastKernels* pFast = FastKernelsOf(ActiveEngineKernel());
    const bool bColour = nBpp == 24;
    const DetectionBranch branch = DetectionBranchFor(m_nDpi);
    FastLineJob job;
    job.pLinesY = m_pLinesY;
    job.pLinesCb = m_pLinesCb;
    job.pLinesCr = m_pLinesCr;
    job.nWidth = nLineWidth;
    job.bColour = bColour;
    job.branch = branch;
    static const int FAR_MASK_ENTRIES[4] = {0, 5, 3, 6};
    static const int NEAR_MASK_ENTRIES[3] = {5, 3, 6};
    for (int nTest = 0; nTest < 4; ++nTest)
    {
        const int nEntry = branch == DetectionBranch::Far ? FAR_MASK_ENTRIES[nTest]
                           : nTest < 3                   ? NEAR_MASK_ENTRIES[nTest]
                                                         : 0;
        job.bTestEnabled[nTest] = CC_MASK[nEntry] != 0;
    }
    job.pFlagsLow = m_pFlagsLow;
    job.pFlagsHigh = m_pFlagsHigh;
    job.pPendingLow = m_byPendingLow;
    job.pPendingHigh = m_byPendingHigh;
    // Below 300 dpi nothing changes the flat flag during the call.
    job.bFlatBelowDetection = m_nFlat != 0;
    job.pMonoTh = m_pMonoTh;
    job.pColorTh = m_pColorTh;
    job.pSavedCb = &m_nSavedCb;
    job.pSavedCr = &m_nSavedCr;
    bool bFastLinesRan = false;
    auto processLineFast = [&](const unsigned char* pSourceRow, unsigned char* pWrite) -> std::size_t {
        ShiftLineIn(*pFast, pSourceRow, m_pLinesY, m_pLinesCb, m_pLinesCr, nLineWidth, bColour);
        job.bWriteOutput = m_nLineCount >= 3;
        job.bKeepAll = static_cast<int>(m_nLineCount) <= 5;
        job.pDestination = pWrite;
        pFast->processLine(job);
        bFastLinesRan = true;
        ++m_nLineCount;
        if (!job.bWriteOutput)
            return 0;
        return static_cast<std::size_t>(nWidth) * (nBpp >> 3) + nPadding;
    };
    auto settleFastLines = [&]() {
        if (!bFastLinesRan)
            return;
        SettleWindow(m_nWindowY, m_pLinesY, nLineWidth);
        if (bColour)
        {
            SettleWindow(m_nWindowCb, m_pLinesCb, nLineWidth);
            SettleWindow(m_nWindowCr, m_pLinesCr, nLineWidth);
        }
        SettleFlatFlags(m_pLinesY, nLineWidth, branch, m_nFlat, m_nFlatNext);
    };
    auto processLine = [&](const unsigned char* pSourceRow, unsigned char* pWrite) -> std::size_t {
        return pFast != nullptr ? processLineFast(pSourceRow, pWrite) : processLineStageByStage(pSourceRow, pWrite);
    };
    auto processStrip = [&](unsigned long nHeight, unsigned char* pWrite) -> std::size_t {
        std::size_t nAdvanced = 0;
        for (unsigned long nRow = 0; nRow < nHeight; ++nRow)
            nAdvanced += processLine(pSource + static_cast<std::size_t>(nRow) * nStride, pWrite + nAdvanced);
        return nAdvanced;
    };

    switch (eStage)
    {
    case FIRST_STRIP:
    {
        m_nLineCount = 0;
        resetWindows(m_nWindowY, m_nWindowCb, m_nWindowCr);
        resetPendingFlags(m_byPendingLow, m_byPendingHigh);
        if (pDestination == nullptr)
            return nSourceHeight > 3 ? (nSourceHeight - 3) * nStride : 0;
        const std::size_t nAdvanced = processStrip(nSourceHeight, pDestination);
        settleFastLines();
        return nAdvanced;
    }
    case MIDDLE_STRIP:
    {
        if (pDestination == nullptr)
        {
            const unsigned long nLines = m_nLineCount;
            if (nLines >= 3)
                return nSourceHeight * nStride;
            return nSourceHeight > 3 - nLines ? (nSourceHeight + nLines - 3) * nStride : 0;
        }
        const std::size_t nAdvanced = processStrip(nSourceHeight, pDestination);
        settleFastLines();
        return nAdvanced;
    }
    case LAST_STRIP:
    {
        if (pDestination == nullptr)
        {
            const unsigned long nLines = m_nLineCount;
            return nLines >= 3 ? (nSourceHeight + 3) * nStride : (nSourceHeight + nLines) * nStride;
        }
        if (pSource == nullptr)
        {
            ImageProcessingLogger()->Print("CImageDescreenRemoval::Apply: source is NULL, nSourceHeight --> 0");
            nSourceHeight = 0;
        }
        unsigned char* pWrite = pDestination;
        pWrite += processStrip(nSourceHeight, pWrite);
        // Below the image's last line the history sees that line repeated,
        // or white when this call brought no line.
        const unsigned char* pFlushRow =
            nSourceHeight > 0 ? pSource + static_cast<std::size_t>(nSourceHeight - 1) * nStride : nullptr;
        for (int nFlush = 0; nFlush < 3; ++nFlush)
            pWrite += processLine(pFlushRow, pWrite);
        settleFastLines();
        return static_cast<unsigned long>(pWrite - pDestination);
    }
    default:
        return 0;
    }
}
