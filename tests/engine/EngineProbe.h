// Opens the engine's protected stages and state to the tests.
#ifndef TESTS_ENGINE_ENGINE_PROBE_H
#define TESTS_ENGINE_ENGINE_PROBE_H

#include "ImageDescreen.h"

// The using declarations republish protected members as public, so tests can call single stages
// and read or plant state directly. The probe adds no data of its own, and what it exposes is the
// engine's real state: a value written here is what the next stage works with.
class EngineProbe : public CImageDescreen
{
public:
    using CImageDescreen::ccFlag;
    using CImageDescreen::imageEnhancementColor;
    using CImageDescreen::imageEnhancementMono;
    using CImageDescreen::imageShift;
    using CImageDescreen::medianValueCalculation;
    using CImageDescreen::minMax;
    using CImageDescreen::realEdgeDetection;
    using CImageDescreen::windowGeneration;

    using CImageDescreen::m_byPendingHigh;
    using CImageDescreen::m_byPendingLow;
    using CImageDescreen::m_nAlignment;
    using CImageDescreen::m_nDpi;
    using CImageDescreen::m_nFlagsWidth;
    using CImageDescreen::m_nFlat;
    using CImageDescreen::m_nFlatNext;
    using CImageDescreen::m_nLineCount;
    using CImageDescreen::m_nLinesWidth;
    using CImageDescreen::m_nSavedCb;
    using CImageDescreen::m_nSavedCr;
    using CImageDescreen::m_nWindowCb;
    using CImageDescreen::m_nWindowCr;
    using CImageDescreen::m_nWindowY;
    using CImageDescreen::m_pColorTh;
    using CImageDescreen::m_pFlagsHigh;
    using CImageDescreen::m_pFlagsLow;
    using CImageDescreen::m_pLinesCb;
    using CImageDescreen::m_pLinesCr;
    using CImageDescreen::m_pLinesY;
    using CImageDescreen::m_pMonoTh;

    // Sets columns 2 … 10 of every row of a window to one value.
    static void FillWindow(int (&window)[7][11], int value)
    {
        // Columns 0 and 1 are left untouched. The smoothing tests centre their kernels on row 3,
        // column 5, so a radius of 3 reaches columns 2 to 8, all of which are set here.
        for (auto& row : window)
            for (int column = 2; column <= 10; ++column)
                row[column] = value;
    }
};

#endif
