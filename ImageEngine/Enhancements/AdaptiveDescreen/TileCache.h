// The store behind CAdaptiveTileCache: a few tile rows' measurements in
// slots by tile row number, behind a lock, since the engines that share it
// run on threads of their own.
#ifndef ADAPTIVE_DESCREEN_TILE_CACHE_H
#define ADAPTIVE_DESCREEN_TILE_CACHE_H

#include "AdaptiveDescreen.h"
#include "HalvedTileRows.h"
#include "ScreenAnalysis.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// What one tile row taken in whole gives, for an image of that width and
// channels.
struct TileMeasurement
{
    long long tile = -1;
    std::size_t width = 0;
    unsigned channels = 0;
    bool measuring = false; // by the engine that claimed it
    bool ready = false;
    // Shared by the engines that take them.
    adaptive::SharedSpectrum spectrum;
    adaptive::HalvedTileRows::SharedRows halved;
};

struct CAdaptiveTileCache::Store
{
    explicit Store(unsigned slots) : measurements(slots == 0 ? 1 : slots) {}

    enum class Answer
    {
        Taken,   // copied out
        Claimed, // the asker measures it and puts it in (or abandons it)
        Missing  // the asker measures it for itself: its slot is busy with another
    };
    // The tile row's measurement, waiting while another engine measures it.
    Answer Take(long long tile, std::size_t width, unsigned channels, adaptive::SharedSpectrum& spectrum,
                adaptive::HalvedTileRows::SharedRows& halved);
    void Put(long long tile, adaptive::SharedSpectrum spectrum, adaptive::HalvedTileRows::SharedRows halved);
    // A claimed tile row that will not be put in: the engines waiting for it
    // measure it themselves.
    void Abandon(long long tile);

    std::mutex mutex;
    std::condition_variable measured;
    std::vector<TileMeasurement> measurements;
};

#endif
