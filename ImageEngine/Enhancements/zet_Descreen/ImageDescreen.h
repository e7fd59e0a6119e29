// The descreen filter engine, for native callers and for the Descreen command.
//
// An image goes through Apply in horizontal strips: one FIRST_STRIP call, any
// number of MIDDLE_STRIP calls and one LAST_STRIP call, all with the same
// width, bpp and row layout. The engine keeps a seven-line history and writes
// each line three lines after it came in; the LAST_STRIP call flushes those
// three. Apply returns the number of destination bytes it advanced over (or,
// with a null destination, would advance over), and 0xFFFFFFFF on error.
#ifndef ZET_DESCREEN_IMAGE_DESCREEN_H
#define ZET_DESCREEN_IMAGE_DESCREEN_H

#if defined(_WIN32)
#  if defined(ZET_DESCREEN_BUILDING)
#    define ZET_DESCREEN_API __declspec(dllexport)
#  else
#    define ZET_DESCREEN_API __declspec(dllimport)
#  endif
#else
#  define ZET_DESCREEN_API __attribute__((visibility("default")))
#endif

enum FilterStage
{
    FIRST_STRIP = 0,
    MIDDLE_STRIP = 1,
    LAST_STRIP = 2
};

class ZET_DESCREEN_API CImageDescreen
{
public:
    CImageDescreen();
    ~CImageDescreen();
    CImageDescreen(const CImageDescreen&) = delete;
    CImageDescreen& operator=(const CImageDescreen&) = delete;

    void Create(unsigned int nDpi, unsigned int nAlignment);
    unsigned long Apply(unsigned long nSourceWidth, unsigned long nSourceHeight, unsigned int nBpp,
                        const unsigned char* pSource, FilterStage eStage, unsigned char* pDestination);
    unsigned int GetBufferSize() const;

    static const unsigned char HISTORY_SIZE = 7;
    static const unsigned char T_MIN_MAX1 = 10;
    static const unsigned char MONO_TH_600dpi[3];
    static const unsigned char MONO_TH_300dpi[3];
    static const unsigned char MONO_TH_150dpi[3];
    static const unsigned char COLOR_TH_600dpi[3];
    static const unsigned char COLOR_TH_300dpi[3];
    static const unsigned char COLOR_TH_150dpi[3];
    static const unsigned char SATURATION_TH1 = 15;
    static const unsigned char SATURATION_TH2 = 20;
    static const unsigned char SATURATION_TH3 = 20;
    static const unsigned char SATURATION_Y1 = 192;
    static const unsigned char SATURATION_Y2 = 96;
    static const unsigned char T_LOW_CUTOFF = 0;
    static const unsigned char T_HIGH_CUTOFF = 255;
    static const unsigned char CC_MASK_EN = 127;
    // Filled when the library is loaded; read-only afterwards.
    static unsigned char CC_MASK[7];

protected:
    void imageShift(const unsigned char* pSourceRow, unsigned char* pLinesY, unsigned char* pLinesCb,
                    unsigned char* pLinesCr, int nNewestRow, int nWidth, unsigned int nBpp, int nLineCount);
    void windowGeneration(unsigned char* pLinesY, unsigned char* pLinesCb, unsigned char* pLinesCr, int nX,
                          int nWidth, unsigned int nBpp);
    int realEdgeDetection(int nWidth, int nPosition, unsigned char* pFlagsLow, unsigned char* pFlagsHigh,
                          unsigned char* pPendingLow, unsigned char* pPendingHigh);
    void imageEnhancementColor(int nCount, int nX, int nLineCount, unsigned char* pDestination, int nWidth);
    void imageEnhancementMono(int nCount, int nX, int nLineCount, unsigned char* pDestination, int nWidth);

    bool minMax(int nThreshold, unsigned char r1, unsigned char r2, unsigned char r3, unsigned char r4,
                unsigned char r5, unsigned char r6, unsigned char r7, unsigned char r8);
    bool medianValueCalculation(int& nMedian, int s1, int s2, int s3, int s4, int s5, int s6, int s7, int s8,
                                int s9);
    int ccFlag(int nMedian, int nUnique, unsigned char s1, unsigned char s2, unsigned char s3, unsigned char s4,
               unsigned char s5, unsigned char s6, unsigned char s7, unsigned char s8, unsigned char s9,
               int* pLowIndicator, int* pHighIndicator);

    int m_nFlatNext;
    int m_nFlat;
    const unsigned char* m_pMonoTh;
    const unsigned char* m_pColorTh;
    int m_nWindowY[7][11];
    int m_nWindowCb[7][11];
    int m_nWindowCr[7][11];
    int m_nSavedCb;
    int m_nSavedCr;
    unsigned char* m_pLinesY;
    unsigned char* m_pFlagsLow;
    unsigned char* m_pFlagsHigh;
    unsigned char* m_pLinesCb;
    unsigned char* m_pLinesCr;
    unsigned char m_byPendingLow[2];
    unsigned char m_byPendingHigh[2];
    unsigned int m_nDpi;
    unsigned int m_nLinesWidth;
    unsigned int m_nFlagsWidth;
    unsigned int m_nLineCount;
    unsigned int m_nAlignment;
};

#endif
