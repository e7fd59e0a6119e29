// The screen-adaptive descreen engine, for native callers and the descreen
// tool's "adaptive" method.
//
// It measures the halftone screen per band of ANALYSIS_TILE rows (the band
// and its neighbours above and below, on a grid counted from the image's
// first row), smooths halftone areas with a kernel whose zeros sit on the
// screen's frequency and its harmonics, and keeps text, rules and edges as
// they were scanned. Where a band shows no screen, its rows pass unchanged.
//
// Strips as with CImageDescreen: one FIRST_STRIP call, any number of
// MIDDLE_STRIP calls and one LAST_STRIP call (which may have no source), all
// with the same width, bpp (8 grey, 24 RGB) and row alignment. Output comes
// out band by band, so it lags input by up to 2 x ANALYSIS_TILE rows; Apply
// returns the number of destination bytes it advanced over (with a null
// destination, the number it would), or 0xFFFFFFFF for bad arguments. A
// row's output depends only on the input rows from CONTEXT_ROWS_ABOVE above
// it to CONTEXT_ROWS_BELOW below it, so a band of a larger image comes out
// exactly when fed with that many rows around it and SetImageRow. Standard
// headers only.
#ifndef ADAPTIVE_DESCREEN_ADAPTIVE_DESCREEN_H
#define ADAPTIVE_DESCREEN_ADAPTIVE_DESCREEN_H

#include <cstddef>
#include <memory>

// The spectra and halved luminance of the analysis grid's tile rows, shared
// by the engines that feed bands of one image on threads of their own: the
// first engine to ask for a tile row measures it, and the others that ask
// meanwhile wait for it, so that a tile row in the context of several bands
// is measured about once. It holds the last nTileRows tile rows; one it no
// longer holds is measured again, to the same bytes.
class CAdaptiveTileCache
{
public:
    explicit CAdaptiveTileCache(unsigned int nTileRows);
    ~CAdaptiveTileCache();
    CAdaptiveTileCache(const CAdaptiveTileCache&) = delete;
    CAdaptiveTileCache& operator=(const CAdaptiveTileCache&) = delete;

    struct Store; // the engine's side
    Store& Tiles() const { return *m_store; }

private:
    std::unique_ptr<Store> m_store;
};

class CImageAdaptiveDescreen
{
public:
    static constexpr int FIRST_STRIP = 0;
    static constexpr int MIDDLE_STRIP = 1;
    static constexpr int LAST_STRIP = 2;
    static constexpr unsigned long APPLY_FAILED = 0xFFFFFFFFul;
    static constexpr unsigned int CONTEXT_ROWS_ABOVE = 255;
    static constexpr unsigned int CONTEXT_ROWS_BELOW = 255;
    // The analysis grid: a band whose first and end rows are multiples of
    // GRID_ROWS (or the image's end) needs only GRID_ROWS rows of context
    // above and below.
    static constexpr unsigned int GRID_ROWS = 128;
    // Rulings that --lpi-style overrides may give, in lines per inch.
    static constexpr unsigned int LOWEST_RULING = 10;
    static constexpr unsigned int HIGHEST_RULING = 600;

    CImageAdaptiveDescreen();
    ~CImageAdaptiveDescreen();
    CImageAdaptiveDescreen(const CImageAdaptiveDescreen&) = delete;
    CImageAdaptiveDescreen& operator=(const CImageAdaptiveDescreen&) = delete;

    // nDpi: the scan's resolution; nAlignment: rows padded to this many bytes.
    void Create(unsigned int nDpi, unsigned int nAlignment);
    // A screen of nLpi lines per inch everywhere instead of the measured one;
    // 0 measures again. Values outside LOWEST_RULING … HIGHEST_RULING are refused.
    bool SetRuling(unsigned int nLpi);
    // The image row at which the next FIRST_STRIP starts (0 unless the caller
    // feeds a band of a larger image); it places the analysis grid.
    void SetImageRow(unsigned long nRow);
    // True: from the next FIRST_STRIP on, the caller keeps every source row
    // it passes readable and unchanged until the LAST_STRIP call returns, and
    // the engine reads the rows where they are instead of copying them into
    // a ring of its own (which holds most of its working memory).
    void SetSourceKept(bool bKept);
    // The image row from which on the caller wants rows (0 unless it feeds
    // context above a band): the tile rows of the grid wholly above it are
    // taken in as context only, neither filtered nor written, and Apply's
    // byte counts leave them out. Holds from the next FIRST_STRIP on.
    void SetFirstWantedRow(unsigned long nRow);
    // Tile rows shared with the other engines over the same image (null:
    // none); the cache outlives the engine's strips. Holds from the next
    // FIRST_STRIP on.
    void SetTileCache(CAdaptiveTileCache* pCache);

    // The bytes of working memory the engine holds now: O(width), whatever
    // the image's height.
    std::size_t WorkingBytes() const;
    // Of that, an engine holds KEPT_TILE_ROWS tile rows' measurements of
    // TileRowBytes each for an image of nWidth pixels; engines that share a
    // tile cache hold each tile row's once between them.
    static constexpr unsigned int KEPT_TILE_ROWS = 3;
    static std::size_t TileRowBytes(unsigned long nWidth);

    // nStage: FIRST_STRIP, MIDDLE_STRIP or LAST_STRIP (CImageDescreen's
    // FilterStage values are the same).
    unsigned long Apply(unsigned long nSourceWidth, unsigned long nSourceHeight, unsigned int nBpp,
                        const unsigned char* pSource, int nStage, unsigned char* pDestination);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

#endif
