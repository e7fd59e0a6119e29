/*
 * Shares the measurements of tile rows between engines on several threads. Take copies out a
 * finished one, makes the asker its claimant, or sends it off to measure alone. A claimant has to
 * finish with Put or Abandon, because engines asking for the same row sleep until one of them is
 * called.
 */
#include "TileCache.h"

#include <utility>

CAdaptiveTileCache::CAdaptiveTileCache(unsigned int nTileRows) : m_store(new Store(nTileRows)) {}

CAdaptiveTileCache::~CAdaptiveTileCache() = default;

CAdaptiveTileCache::Store::Answer CAdaptiveTileCache::Store::Take(long long tile, std::size_t width,
                                                                  unsigned channels,
                                                                  adaptive::SharedSpectrum& spectrum,
                                                                  adaptive::HalvedTileRows::SharedRows& halved)
{
    std::unique_lock<std::mutex> lock(mutex);
    // With 4 slots, tile rows 1 and 5 both fall in slot 1, so claiming one evicts the other.
    TileMeasurement& held = measurements[static_cast<std::size_t>(tile) % measurements.size()];
    const auto same = [&]() { return held.tile == tile && held.width == width && held.channels == channels; };
    measured.wait(lock, [&]() { return !(same() && held.measuring); });
    if (same() && held.ready)
    {
        spectrum = held.spectrum;
        halved = held.halved;
        return Answer::Taken;
    }
    // The slot is claimed for another key; taking it over would let that claimant's Put file its
    // result under this one.
    if (held.measuring)
        return Answer::Missing;
    held.tile = tile;
    held.width = width;
    held.channels = channels;
    held.measuring = true;
    held.ready = false;
    // The tile row it held goes once its engines are done with it.
    held.spectrum.reset();
    held.halved.reset();
    return Answer::Claimed;
}

void CAdaptiveTileCache::Store::Put(long long tile, adaptive::SharedSpectrum spectrum,
                                    adaptive::HalvedTileRows::SharedRows halved)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        TileMeasurement& held = measurements[static_cast<std::size_t>(tile) % measurements.size()];
        held.spectrum = std::move(spectrum);
        held.halved = std::move(halved);
        held.measuring = false;
        held.ready = true;
    }
    // Waiters for different slots share this one condition, so all are woken and each tests its
    // own slot again.
    measured.notify_all();
}

void CAdaptiveTileCache::Store::Abandon(long long tile)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        TileMeasurement& held = measurements[static_cast<std::size_t>(tile) % measurements.size()];
        held.measuring = false;
        held.ready = false;
        // The first waiter to wake can now claim the slot itself.
        held.tile = -1;
        held.spectrum.reset();
        held.halved.reset();
    }
    measured.notify_all();
}
