// The strip protocol of the adaptive engine. Input rows go into a ring of
// 2 x ANALYSIS_TILE + FILTER_REACH rows (or, where the caller keeps its
// rows, their addresses do). When the last row of a tile row of
// the analysis grid arrives, that tile row's spectrum is measured and the
// tile row above it is written: its screen is estimated from its own
// spectrum and those of its two neighbours, and the filter reaches at most
// FILTER_REACH rows around it. So the rows a tile row's output depends on lie
// within one tile row plus the reach above and below it, or, counted from
// any one of its rows, within 2 x ANALYSIS_TILE - 1 rows each way.
#include "AdaptiveDescreen.h"

#include "HalvedTileRows.h"
#include "PatchFft.h"
#include "PeriodFilter.h"
#include "ScreenAnalysis.h"
#include "TileCache.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
using adaptive::ANALYSIS_TILE;
using adaptive::FILTER_REACH;
const long long TILE = ANALYSIS_TILE;
const long long RING_ROWS = 2 * TILE + FILTER_REACH;
const int SPECTRA = CImageAdaptiveDescreen::KEPT_TILE_ROWS;

static_assert(2 * TILE - 1 <= CImageAdaptiveDescreen::CONTEXT_ROWS_ABOVE, "context above");
static_assert(2 * TILE - 1 <= CImageAdaptiveDescreen::CONTEXT_ROWS_BELOW, "context below");
static_assert(FILTER_REACH < TILE, "the filter stays within the neighbouring tile rows");
static_assert(CImageAdaptiveDescreen::GRID_ROWS == ANALYSIS_TILE, "the grid of the analysis");
static_assert(adaptive::HalvedTileRows::KEPT == SPECTRA, "the tile rows kept");

long long TileOf(long long row)
{
    return row / TILE;
}

unsigned long RowStride(unsigned long width, unsigned int bpp, unsigned int alignment)
{
    const std::uint32_t mask = 8u * alignment - 1u;
    return ((static_cast<std::uint32_t>(width) * bpp + mask) & ~mask) >> 3;
}
}

struct CImageAdaptiveDescreen::State
{
    unsigned int dpi = 300;
    unsigned int alignment = 1;
    unsigned int ruling = 0; // 0: measured
    unsigned long long image_row = 0;
    unsigned long long wanted_row = 0;
    bool source_kept = false; // as set, for the next FIRST_STRIP
    bool in_place = false;    // the rows since FIRST_STRIP are read where the caller keeps them
    CAdaptiveTileCache* cache_set = nullptr;     // as set, for the next FIRST_STRIP
    CAdaptiveTileCache::Store* shared = nullptr; // since FIRST_STRIP

    std::size_t width = 0;
    unsigned channels = 1;
    long long first = 0;    // image row of the first row taken in
    long long received = 0; // rows taken in since FIRST_STRIP
    long long next_tile = 0; // the next tile row to write
    long long skipped = 0;   // rows from first on that are context only

    std::vector<unsigned char> ring;
    std::vector<const unsigned char*> kept_rows; // the ring's rows where the caller keeps them
    std::vector<float> patch = std::vector<float>(static_cast<std::size_t>(TILE) * TILE); // luminance, one patch
    adaptive::SharedTileSlot<adaptive::ScreenSpectrum> spectra[SPECTRA];
    adaptive::PatchFft fft{adaptive::ANALYSIS_TILE};
    long long spectrum_tile[SPECTRA] = {-1, -1, -1};
    adaptive::HalvedTileRows halved;
    adaptive::PeriodFilter filter;

    long long End() const { return first + received; }

    const unsigned char* Row(long long row) const
    {
        row = std::max(first, std::min(End() - 1, row));
        const std::size_t slot = static_cast<std::size_t>(row % RING_ROWS);
        return in_place ? kept_rows[slot] : ring.data() + slot * width * channels;
    }

    void Start(std::size_t new_width, unsigned new_channels)
    {
        width = new_width;
        channels = new_channels;
        first = static_cast<long long>(image_row);
        received = 0;
        next_tile = TileOf(first);
        skipped = SkippedRows(first, static_cast<long long>(wanted_row));
        in_place = source_kept;
        shared = cache_set ? &cache_set->Tiles() : nullptr;
        if (in_place)
        {
            std::vector<unsigned char>().swap(ring);
            kept_rows.assign(static_cast<std::size_t>(RING_ROWS), nullptr);
        }
        else
            ring.resize(static_cast<std::size_t>(RING_ROWS) * width * channels);
        for (int i = 0; i < SPECTRA; ++i)
        {
            spectra[i].Forget();
            // An engine alone has room for every tile row's spectrum at once.
            if (!shared)
                spectra[i].Room();
            spectrum_tile[i] = -1;
        }
        halved.Clear(shared != nullptr);
        filter.Forget();
    }

    // Patches only where the whole tile row was taken in; a tile row cut by
    // the image's edge or the first row fed, or narrower than a patch,
    // counts as showing nothing.
    void MeasureTile(long long tile)
    {
        adaptive::SharedTileSlot<adaptive::ScreenSpectrum>& slot = spectra[tile % SPECTRA];
        spectrum_tile[tile % SPECTRA] = -1; // until the slot holds the tile row's spectrum
        halved.Forget(tile);
        const long long top = tile * TILE;
        using Answer = CAdaptiveTileCache::Store::Answer;
        adaptive::SharedSpectrum taken_spectrum;
        adaptive::HalvedTileRows::SharedRows taken_rows;
        const bool whole = top >= first && top + TILE <= End();
        const Answer answer =
            shared && whole ? shared->Take(tile, width, channels, taken_spectrum, taken_rows) : Answer::Missing;
        if (answer == Answer::Taken)
        {
            slot.Take(std::move(taken_spectrum));
            spectrum_tile[tile % SPECTRA] = tile;
            halved.Take(tile, std::move(taken_rows), width);
            return;
        }
        if (answer != Answer::Claimed)
        {
            adaptive::ScreenSpectrum& spectrum = MeasureInto(tile);
            if (whole)
                MeasureWhole(spectrum, tile, top);
            return;
        }
        // The engines waiting for the tile row are let go whatever happens.
        struct Release
        {
            CAdaptiveTileCache::Store& store;
            long long tile;
            bool put;
            ~Release()
            {
                if (!put)
                    store.Abandon(tile);
            }
        } release{*shared, tile, false};
        MeasureWhole(MeasureInto(tile), tile, top);
        shared->Put(tile, slot.Share(), halved.Share(tile));
        release.put = true;
    }

    // The tile row's spectrum, cleared, to add its patches to.
    adaptive::ScreenSpectrum& MeasureInto(long long tile)
    {
        adaptive::SharedTileSlot<adaptive::ScreenSpectrum>& slot = spectra[tile % SPECTRA];
        adaptive::ScreenSpectrum& spectrum = slot.Room();
        spectrum.Clear();
        slot.Hold();
        spectrum_tile[tile % SPECTRA] = tile;
        return spectrum;
    }

    void MeasureWhole(adaptive::ScreenSpectrum& spectrum, long long tile, long long top)
    {
        halved.Keep(tile, [this, top](long long y) { return Row(top + y); }, width, channels);
        if (width < 2 * ANALYSIS_TILE && tile % 2 == 1)
            AddPatch(spectrum, top, 0);
        // Every other patch, alternating from one tile row to the next: the
        // estimate sums three tile rows, which still covers every column.
        for (std::size_t left = static_cast<std::size_t>(tile % 2) * ANALYSIS_TILE; left + ANALYSIS_TILE <= width;
             left += 2 * ANALYSIS_TILE)
            AddPatch(spectrum, top, left);
    }

    void AddPatch(adaptive::ScreenSpectrum& spectrum, long long top, std::size_t left)
    {
        if (left + ANALYSIS_TILE > width)
            return;
        for (long long y = 0; y < TILE; ++y)
            adaptive::LumaRow(Row(top + y) + left * channels, ANALYSIS_TILE, channels,
                              patch.data() + static_cast<std::size_t>(y) * ANALYSIS_TILE);
        spectrum.AddPatch(fft, patch.data(), ANALYSIS_TILE);
    }

    struct Screen
    {
        double period = 0.0; // 0 where the tile row shows no screen
        double angle = adaptive::PeriodFilter::NO_ANGLE;
    };

    // The screen to smooth the tile row for.
    Screen ScreenOf(long long tile)
    {
        adaptive::ScreenSpectrum around;
        for (long long t = tile - 1; t <= tile + 1; ++t)
            if (t >= 0 && spectrum_tile[t % SPECTRA] == t)
                around.Add(*spectra[t % SPECTRA].Held());
        adaptive::ScreenEstimate estimate = around.Estimate();
        if (adaptive::NeedsCoarse(estimate))
        {
            const adaptive::ScreenEstimate fine = estimate;
            const adaptive::ScreenEstimate coarse = halved.CoarseAround(tile, fft).Estimate();
            estimate = adaptive::Combine(fine, coarse);
            // A tile row at the edge of a coarse screen's picture or tints may
            // hold too little of it for the halved patches centred on it,
            // which then show its lattice too weakly to count; those of the
            // tile rows beside it taken in whole may show it.
            if (!estimate.screened && coarse.confidence > 0.0)
                estimate = adaptive::Combine(fine, halved.CoarseAcross(tile, fft).Estimate());
        }
        Screen screen;
        if (ruling != 0)
            screen.period = static_cast<double>(dpi) / ruling;
        else if (estimate.screened)
            screen.period = estimate.period;
        else
            return screen;
        screen.period = std::max(adaptive::SHORTEST_PERIOD, std::min(adaptive::LONGEST_PERIOD, screen.period));
        // Estimates that differ in the last digits give the same kernel.
        screen.period = std::round(screen.period * 32.0) / 32.0;
        if (estimate.screened && estimate.angles.size() == 1)
            screen.angle = std::round(estimate.angles.front());
        return screen;
    }

    // The rows of the tile rows above the wanted row's, from the first row on.
    static long long SkippedRows(long long start, long long wanted)
    {
        return std::max(0LL, TileOf(wanted) * TILE - start);
    }

    // Writes the tile row's rows that were taken in; returns how many. Tile
    // rows above the wanted row's write nothing.
    long long WriteTile(long long tile, unsigned char* destination, unsigned long stride)
    {
        if ((tile + 1) * TILE <= first + skipped)
            return 0;
        const long long from = std::max(first, tile * TILE);
        const long long to = std::min(End(), (tile + 1) * TILE);
        if (to <= from)
            return 0;
        const std::size_t row_bytes = width * channels;
        auto output = [&](long row) { return destination + static_cast<std::size_t>(row - from) * stride; };
        const Screen screen = ScreenOf(tile);
        if (screen.period == 0.0)
            for (long long row = from; row < to; ++row)
                std::memcpy(output(static_cast<long>(row)), Row(row), row_bytes);
        else
            filter.Run(screen.period, screen.angle, dpi, width, channels, static_cast<long>(from),
                       static_cast<long>(to), [this](long row) { return Row(row); }, output);
        return to - from;
    }

    // Rows written by the end of a call that has taken in `rows` rows in all
    // since a FIRST_STRIP at image row `start`, the first `skipped` of them
    // context only.
    static long long WrittenAfter(long long start, long long rows, bool last, long long skipped)
    {
        if (last)
            return std::max(0LL, rows - skipped);
        const long long end = start + rows;
        const long long complete = (end / TILE) * TILE; // end of the last complete tile row
        return std::max(0LL, complete - TILE - start - skipped);
    }
};

CImageAdaptiveDescreen::CImageAdaptiveDescreen() : m_state(new State) {}

CImageAdaptiveDescreen::~CImageAdaptiveDescreen() = default;

void CImageAdaptiveDescreen::Create(unsigned int nDpi, unsigned int nAlignment)
{
    m_state->dpi = nDpi == 0 ? 300 : nDpi;
    m_state->alignment = nAlignment == 0 ? 1 : nAlignment;
}

bool CImageAdaptiveDescreen::SetRuling(unsigned int nLpi)
{
    if (nLpi != 0 && (nLpi < LOWEST_RULING || nLpi > HIGHEST_RULING))
        return false;
    m_state->ruling = nLpi;
    return true;
}

std::size_t CImageAdaptiveDescreen::WorkingBytes() const
{
    const State& state = *m_state;
    return state.ring.capacity() + state.kept_rows.capacity() * sizeof(const unsigned char*) +
           state.patch.capacity() * sizeof(float) +
           // The spectra of three tile rows and their sum.
           (SPECTRA + 1) * adaptive::SPECTRUM_SIZE * sizeof(double) + state.fft.Bytes() + state.filter.Bytes() +
           state.halved.Bytes();
}

std::size_t CImageAdaptiveDescreen::TileRowBytes(unsigned long nWidth)
{
    return adaptive::SPECTRUM_SIZE * sizeof(double) + adaptive::HalvedTileRows::TileRowBytes(nWidth);
}

void CImageAdaptiveDescreen::SetImageRow(unsigned long nRow)
{
    m_state->image_row = nRow;
}

void CImageAdaptiveDescreen::SetFirstWantedRow(unsigned long nRow)
{
    m_state->wanted_row = nRow;
}

void CImageAdaptiveDescreen::SetTileCache(CAdaptiveTileCache* pCache)
{
    m_state->cache_set = pCache;
}

void CImageAdaptiveDescreen::SetSourceKept(bool bKept)
{
    m_state->source_kept = bKept;
}

unsigned long CImageAdaptiveDescreen::Apply(unsigned long nSourceWidth, unsigned long nSourceHeight, unsigned int nBpp,
                                            const unsigned char* pSource, int nStage, unsigned char* pDestination)
{
    State& state = *m_state;
    if (nBpp != 24 && nBpp != 8)
        return APPLY_FAILED;
    if (nStage != FIRST_STRIP && nStage != MIDDLE_STRIP && nStage != LAST_STRIP)
        return APPLY_FAILED;
    const bool last = nStage == LAST_STRIP;
    if (!last && (pSource == nullptr || nSourceHeight == 0))
        return APPLY_FAILED;
    if (nSourceWidth == 0)
        return APPLY_FAILED;
    const unsigned channels = nBpp / 8;
    if (nStage == FIRST_STRIP)
    {
        if (pDestination == nullptr)
            return static_cast<unsigned long>(
                State::WrittenAfter(static_cast<long long>(state.image_row), static_cast<long long>(nSourceHeight),
                                    false,
                                    State::SkippedRows(static_cast<long long>(state.image_row),
                                                       static_cast<long long>(state.wanted_row))) *
                RowStride(nSourceWidth, nBpp, state.alignment));
        state.Start(nSourceWidth, channels);
    }
    else if (nSourceWidth != state.width || channels != state.channels)
        return APPLY_FAILED;
    const unsigned long stride = RowStride(nSourceWidth, nBpp, state.alignment);
    const long long height = pSource == nullptr ? 0 : static_cast<long long>(nSourceHeight);
    if (pDestination == nullptr)
        return static_cast<unsigned long>(
            (State::WrittenAfter(state.first, state.received + height, last, state.skipped) -
             State::WrittenAfter(state.first, state.received, false, state.skipped)) *
            stride);

    const std::size_t row_bytes = state.width * channels;
    long long written = 0;
    for (long long i = 0; i < height; ++i)
    {
        const long long row = state.End();
        const unsigned char* source_row = pSource + static_cast<std::size_t>(i) * stride;
        const std::size_t slot = static_cast<std::size_t>(row % RING_ROWS);
        if (state.in_place)
            state.kept_rows[slot] = source_row;
        else
            std::memcpy(state.ring.data() + slot * row_bytes, source_row, row_bytes);
        ++state.received;
        if ((row + 1) % TILE != 0)
            continue;
        const long long tile = TileOf(row);
        state.MeasureTile(tile);
        if (tile - 1 >= state.next_tile)
        {
            written += state.WriteTile(tile - 1, pDestination + static_cast<std::size_t>(written) * stride, stride);
            state.next_tile = tile;
        }
    }
    if (last && state.received > 0)
    {
        const long long last_tile = TileOf(state.End() - 1);
        if (state.End() % TILE != 0)
            state.MeasureTile(last_tile);
        for (long long tile = state.next_tile; tile <= last_tile; ++tile)
            written += state.WriteTile(tile, pDestination + static_cast<std::size_t>(written) * stride, stride);
        state.next_tile = last_tile + 1;
    }
    return static_cast<unsigned long>(written * stride);
}
