// The halved luminance of the last tile rows of the analysis grid, kept
// exactly in 16 bits, from which the coarse spectrum of a tile row and the
// tile rows beside it is measured. Standard headers only.
#ifndef ADAPTIVE_DESCREEN_HALVED_TILE_ROWS_H
#define ADAPTIVE_DESCREEN_HALVED_TILE_ROWS_H

#include "ScreenAnalysis.h"
#include "SharedTileSlot.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace adaptive
{
// A tile row's spectrum as the engines of a page share it.
using SharedSpectrum = SharedTileSlot<ScreenSpectrum>::Shared;

class HalvedTileRows
{
public:
    // Starts afresh; `sharing`: the tile rows go to and come from other
    // engines, so the room for them is made as they are measured.
    void Clear(bool sharing);
    // The tile row shows nothing (it was not taken in whole).
    void Forget(long long tile);
    // The tile row's ANALYSIS_TILE rows of width pixels (8-bit grey or
    // interleaved RGB), row(y) the y-th of them.
    void Keep(long long tile, const std::function<const unsigned char*(long long)>& row, std::size_t width,
              unsigned channels);
    // The coarse spectrum of ANALYSIS_TILE halved rows centred on the tile
    // row as far as the kept tile rows beside it allow: every other patch,
    // alternating from one tile row to the next.
    ScreenSpectrum CoarseAround(long long tile, PatchFft& fft);
    // The coarse spectrum of the tile row and the tile rows beside it in
    // whole (two rows of patches, each alternating as above); empty unless
    // all three are kept.
    ScreenSpectrum CoarseAcross(long long tile, PatchFft& fft);
    std::size_t Bytes() const;
    // The bytes of one tile row's halved rows at that width.
    static std::size_t TileRowBytes(std::size_t width)
    {
        return width / 2 * (ANALYSIS_TILE / 2) * sizeof(std::uint16_t);
    }

    // A tile row's halved rows, shared with the engines beside this one.
    using SharedRows = std::shared_ptr<const std::vector<std::uint16_t>>;
    // The tile row's rows as they go to other engines.
    SharedRows Share(long long tile) { return m_slots[tile % KEPT].Share(); }
    // Keeps the halved rows that another engine made of a tile row of that width.
    void Take(long long tile, SharedRows rows, std::size_t width);

    static const int KEPT = 3; // tile rows

private:
    using Slot = SharedTileSlot<std::vector<std::uint16_t>>;
    void Prepare(std::size_t width);
    // Halved luminance is in sixteenths (LumaRow's quarters, averaged over
    // 2 x 2), so it is kept in 16 bits as a whole number of them, exactly.
    static constexpr float SIXTEENTHS = 16.0f;
    bool Kept(long long tile) const;
    // The patches of ANALYSIS_TILE kept rows from halved row `start`, every
    // other one from column `parity` x ANALYSIS_TILE on.
    void AddPatchRow(ScreenSpectrum& coarse, long long start, long long parity, PatchFft& fft);

    Slot m_slots[KEPT];
    long long m_tile[KEPT] = {-1, -1, -1};
    bool m_sharing = false;
    std::size_t m_columns = 0;
    std::vector<float> m_pair;   // two rows' luminance
    std::vector<float> m_halved; // one row of them halved
    std::vector<float> m_patch;  // one patch of kept rows
};
}

#endif
