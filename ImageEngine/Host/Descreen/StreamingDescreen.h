// One page descreened while it is read and written: the page is cut into
// chunks of rows, and each chunk's window is its rows with the filter's
// overlap of lines around them. The lines are decoded once, each into the
// block of the first chunk whose window reaches them (by the calling thread
// in order, or, where the file allows it, by each worker for its own
// chunk), and the windows over a block share it. The worker threads filter
// each chunk from the blocks of its window on an engine of its own and
// encode it, and a writer thread puts the encoded chunks into the file in
// order. Only a few chunks are in flight at once, so memory grows with the
// width and the thread count, not with the height; the rows come out as the
// whole-image filter writes them.
#ifndef HOST_DESCREEN_STREAMING_DESCREEN_H
#define HOST_DESCREEN_STREAMING_DESCREEN_H

#include "BandedDescreen.h"
#include "RowStreams.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace descreen
{
struct StreamSettings
{
    unsigned threads = 1; // filtering and encoding threads (at least one; one more where they decode too)
    MethodSettings method;
    // Polled between windows on the calling thread; true cancels.
    std::function<bool()> stop_requested;
    // The percentage of rows written, each time it grows; on the calling thread.
    std::function<void(int percent)> progress;
};

// The page cut into chunks of rows, each filtered from its window of lines:
// the chunk's rows with overlap lines around them.
struct ChunkPlan
{
    std::uint32_t height = 0;
    std::uint32_t rows = 1; // per chunk, the last may have fewer
    std::uint32_t count = 0;
    BandOverlap overlap{0, 0};
    unsigned in_flight = 1; // chunks read but not yet written
    unsigned engines = 1;   // chunks filtered at once, each by an engine of its own

    Band BandOf(std::uint32_t chunk) const;
    std::uint32_t FirstLine(std::uint32_t chunk) const;
    std::uint32_t EndLine(std::uint32_t chunk) const;
    // The lines a chunk's window holds beyond the windows before it: its
    // block of lines, read once and shared by the windows over it.
    Band FreshLines(std::uint32_t chunk) const;
    // The first of the blocks a chunk's window lies in; the last is its own.
    std::uint32_t FirstBlock(std::uint32_t chunk) const;
};

// The chunks of a page whose rows are stride bytes apart, for threads
// threads, a method and an encoder that takes pieces of piece_rows rows; of
// least_rows rows at least where the memory allows (workers that read their
// own windows decode whole strips, so longer chunks decode fewer twice).
ChunkPlan PlanChunks(const imagefiles::PageHeader& page, std::size_t stride, unsigned threads, Method method,
                     std::uint32_t piece_rows, std::uint32_t least_rows = 0);

// The bytes the plan counts for each adaptive engine at work on a page of
// that width and row stride.
std::uint64_t AdaptiveEngineBytes(std::uint32_t width, std::size_t stride);

// The reader's page into the writer's page, which the caller has started and
// ends. Failures of the files come out as ImageFileError or
// ImageFileInterrupted, the filter's own as the result.
BandResult DescreenStream(imagefiles::PageReader& reader, imagefiles::FileWriter& writer,
                          const StreamSettings& settings);
}

#endif
