/*
 * Keeps the last KEPT tile rows' luminance at half resolution and sums the spectra of patches cut
 * from it, for screens the full-size patches cannot settle. Tile row t occupies slot t % KEPT, and
 * m_tile names the occupant. Keep fills a slot from image rows, while Take adopts rows that are
 * already halved. CoarseAround and CoarseAcross ask Kept before AddPatchRow reads a slot. Clear
 * must come before an image of another width, since slots do not record theirs.
 */
#include "HalvedTileRows.h"

#include <algorithm>
#include <utility>

namespace adaptive
{
void HalvedTileRows::Clear(bool sharing)
{
    m_sharing = sharing;
    for (int i = 0; i < KEPT; ++i)
    {
        m_slots[i].Forget();
        m_tile[i] = -1;
    }
}

void HalvedTileRows::Forget(long long tile)
{
    m_slots[tile % KEPT].Forget();
    // The tag matches although the slot was emptied, which is why Kept looks at the slot's rows as
    // well.
    m_tile[tile % KEPT] = tile;
}

void HalvedTileRows::Prepare(std::size_t width)
{
    // An odd last column is dropped: width 301 gives 150 columns. This one row length is used to
    // index all slots.
    m_columns = width / 2;
    m_pair.resize(2 * width);
    m_halved.resize(m_columns);
    m_patch.resize(static_cast<std::size_t>(ANALYSIS_TILE) * ANALYSIS_TILE);
    if (m_sharing)
        return;
    // All tile rows' room at once: what an engine alone holds does not
    // depend on how many tile rows it has seen.
    for (Slot& slot : m_slots)
        slot.Room().reserve(m_columns * (ANALYSIS_TILE / 2));
}

void HalvedTileRows::Take(long long tile, SharedRows rows, std::size_t width)
{
    Prepare(width);
    m_slots[tile % KEPT].Take(std::move(rows));
    m_tile[tile % KEPT] = tile;
}

void HalvedTileRows::Keep(long long tile, const std::function<const unsigned char*(long long)>& row,
                          std::size_t width, unsigned channels)
{
    Prepare(width);
    std::vector<std::uint16_t>& rows = m_slots[tile % KEPT].Room();
    rows.resize(m_columns * (ANALYSIS_TILE / 2));
    for (long long y = 0; y < static_cast<long long>(ANALYSIS_TILE); y += 2)
    {
        LumaRow(row(y), width, channels, m_pair.data());
        LumaRow(row(y + 1), width, channels, m_pair.data() + width);
        HalveLuma(m_pair.data(), width, width, 2, m_halved.data());
        std::uint16_t* kept = rows.data() + static_cast<std::size_t>(y / 2) * m_columns;
        // The cast drops fractions, so AddPatchRow gets the exact value back only if the product
        // is whole and fits 16 bits.
        for (std::size_t x = 0; x < m_columns; ++x)
            kept[x] = static_cast<std::uint16_t>(m_halved[x] * SIXTEENTHS);
    }
    m_slots[tile % KEPT].Hold();
    m_tile[tile % KEPT] = tile;
}

bool HalvedTileRows::Kept(long long tile) const
{
    // The sign is tested first because a negative tile would index before the arrays.
    if (tile < 0 || m_tile[tile % KEPT] != tile)
        return false;
    const std::vector<std::uint16_t>* rows = m_slots[tile % KEPT].Held();
    return rows && !rows->empty();
}

ScreenSpectrum HalvedTileRows::CoarseAround(long long tile, PatchFft& fft)
{
    ScreenSpectrum coarse(2);
    const long long half = ANALYSIS_TILE / 2;
    const long long from = Kept(tile - 1) ? tile - 1 : tile;
    const long long to = Kept(tile + 1) ? tile + 1 : tile;
    // A patch spans two tile rows of 64 halved rows, so without a kept neighbour the spectrum
    // stays empty.
    if (!Kept(tile) || (to - from + 1) * half < static_cast<long long>(ANALYSIS_TILE) || m_columns < ANALYSIS_TILE)
        return coarse;
    // Centres the patch on the tile row, then clamps it to kept rows. For tile 5 with both
    // neighbours, start is 288; without tile 6 it is 256, without tile 4 it is 320.
    const long long start =
        std::max(from * half, std::min(tile * half - half / 2, (to + 1) * half - static_cast<long long>(ANALYSIS_TILE)));
    AddPatchRow(coarse, start, tile % 2, fft);
    return coarse;
}

ScreenSpectrum HalvedTileRows::CoarseAcross(long long tile, PatchFft& fft)
{
    ScreenSpectrum coarse(2);
    if (!Kept(tile - 1) || !Kept(tile) || !Kept(tile + 1) || m_columns < ANALYSIS_TILE)
        return coarse;
    const long long half = ANALYSIS_TILE / 2;
    // The two patch rows overlap in the middle tile row and have opposite parity, so their patches
    // alternate across the columns.
    AddPatchRow(coarse, (tile - 1) * half, (tile - 1) % 2, fft);
    AddPatchRow(coarse, tile * half, tile % 2, fft);
    return coarse;
}

void HalvedTileRows::AddPatchRow(ScreenSpectrum& coarse, long long start, long long parity, PatchFft& fft)
{
    const long long half = ANALYSIS_TILE / 2;
    // One patch at a time out of the kept rows, back in floats exactly.
    auto add_patch = [&](std::size_t left) {
        for (long long row = 0; row < static_cast<long long>(ANALYSIS_TILE); ++row)
        {
            // Halved row 288 is row 32 of tile row 4.
            const long long at = start + row;
            const std::uint16_t* kept =
                m_slots[(at / half) % KEPT].Held()->data() + static_cast<std::size_t>(at % half) * m_columns + left;
            float* patch = m_patch.data() + static_cast<std::size_t>(row) * ANALYSIS_TILE;
            for (std::size_t x = 0; x < ANALYSIS_TILE; ++x)
                patch[x] = static_cast<float>(kept[x]) / SIXTEENTHS;
        }
        coarse.AddPatch(fft, m_patch.data(), ANALYSIS_TILE);
    };
    // Odd parity starts at column 128, which leaves no full patch below 256 columns, so column 0
    // is used instead.
    if (m_columns < 2 * ANALYSIS_TILE && parity == 1)
        add_patch(0);
    for (std::size_t left = static_cast<std::size_t>(parity) * ANALYSIS_TILE; left + ANALYSIS_TILE <= m_columns;
         left += 2 * ANALYSIS_TILE)
        add_patch(left);
}

std::size_t HalvedTileRows::Bytes() const
{
    std::size_t bytes = (m_pair.capacity() + m_halved.capacity() + m_patch.capacity()) * sizeof(float);
    const auto rows_bytes = [](const std::vector<std::uint16_t>& rows) {
        return rows.capacity() * sizeof(std::uint16_t);
    };
    for (const Slot& slot : m_slots)
        bytes += slot.Bytes(rows_bytes);
    return bytes;
}
}
