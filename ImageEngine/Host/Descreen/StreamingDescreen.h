// One page descreened while it is read and written: the calling thread
// decodes the rows into windows of a few hundred lines, the worker threads
// filter each window's chunk of rows on an engine of its own (DescreenBand
// over a window, with the filter's overlap of lines around the chunk) and
// encode it, and a writer thread puts the encoded chunks into the file in
// order. Only a few windows are in flight at once, so memory grows with the
// width and the thread count, not with the height; the rows come out as the
// whole-image filter writes them.
#ifndef HOST_DESCREEN_STREAMING_DESCREEN_H
#define HOST_DESCREEN_STREAMING_DESCREEN_H

#include "BandedDescreen.h"
#include "RowStreams.h"

#include <functional>

namespace descreen
{
struct StreamSettings
{
    unsigned threads = 1; // filtering and encoding threads (at least one)
    MethodSettings method;
    // The lines the method needs around each chunk.
    BandOverlap overlap = EXACT_OVERLAP;
    // Polled between windows on the calling thread; true cancels.
    std::function<bool()> stop_requested;
    // The percentage of rows written, each time it grows; on the calling thread.
    std::function<void(int percent)> progress;
};

// The reader's page into the writer's page, which the caller has started and
// ends. Failures of the files come out as ImageFileError or
// ImageFileInterrupted, the filter's own as the result.
BandResult DescreenStream(imagefiles::PageReader& reader, imagefiles::FileWriter& writer,
                          const StreamSettings& settings);
}

#endif
