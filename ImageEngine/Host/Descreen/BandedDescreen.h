// One image descreened in horizontal bands, each band on its own engine and
// thread, with the same bytes as one engine over the whole image in the
// Descreen command's strips.
//
// A line's output depends on the four lines above it and the three below:
// the 7 x 9 windows reach three lines up and down, and the detection count
// of a pixel adds the edge flags of the line above it, whose lattices reach
// three lines further up. The pending flag pairs carry nothing from one line
// to the next, the flat flags and windows start afresh on every line, and an
// engine passes its first three output rows through unchanged. So an engine
// started four lines above its band and fed three lines past it writes the
// band's rows exactly; above the image's first line and below its last it
// sees what the whole-image engine sees: white.
//
// The adaptive engine (CImageAdaptiveDescreen) bands the same way with its
// own overlap: a row depends on at most CONTEXT_ROWS_ABOVE rows above and
// CONTEXT_ROWS_BELOW below, and each band's engine is told the image row it
// starts at, so that its analysis grid lies where the whole-image engine's
// does.
#ifndef HOST_DESCREEN_BANDED_DESCREEN_H
#define HOST_DESCREEN_BANDED_DESCREEN_H

#include "BitmapData.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CAdaptiveTileCache;

namespace descreen
{
// Lines a band's engine takes in beyond its band.
struct BandOverlap
{
    std::uint32_t above;
    std::uint32_t below;
};
const BandOverlap EXACT_OVERLAP = {4, 3};

enum class Method
{
    Standard, // CImageDescreen, the plug-in's filter
    Adaptive  // CImageAdaptiveDescreen
};

struct MethodSettings
{
    Method method = Method::Standard;
    unsigned ruling = 0; // adaptive: lines per inch to assume; 0 measures the screen
    // adaptive: the tile rows the bands of one image share, or null
    CAdaptiveTileCache* tiles = nullptr;
};

// The overlap with which a method's bands give the whole-image bytes, for
// bands that start and end anywhere.
BandOverlap OverlapOf(Method method);

// The rows on which a method's bands may start to need less overlap: a band
// whose first row is a multiple of rows, and whose end is one too or the
// image's end, gives the whole-image bytes with this overlap.
struct BandGrid
{
    std::uint32_t rows;
    BandOverlap overlap;
};
BandGrid GridOf(Method method);

// Rows first … end - 1 of the image.
struct Band
{
    std::uint32_t first;
    std::uint32_t end;
};

// Up to count bands of nearly equal height covering all rows; none is empty.
std::vector<Band> PlanBands(std::uint32_t height, unsigned count);

// The bands DescreenInBands runs for a method, and the overlap they need:
// the adaptive method's bands start on its analysis grid, which halves
// their overlap.
struct BandPlan
{
    std::vector<Band> bands;
    BandOverlap overlap;
};
BandPlan PlanMethodBands(std::uint32_t height, unsigned count, Method method);

enum class BandOutcome
{
    Completed,
    Cancelled,
    Failed
};

struct BandResult
{
    BandOutcome outcome = BandOutcome::Completed;
    std::string reason; // for Failed
};

// Why the engine cannot take the image, or empty: it takes 8-bit grey and
// 24-bit RGB whose stride is the one it derives from the record's Padding.
std::string UnsupportedLayout(const BitmapData& image);

// Writes the band's rows of the destination, which has the source's
// geometry; its padding bytes stay as they are. stop is polled between
// strips of lines; rows_done grows by the band's rows as they are written.
BandResult DescreenBand(const BitmapData& source, BitmapData& destination, Band band, BandOverlap overlap,
                        const std::atomic<bool>& stop, std::atomic<std::uint64_t>& rows_done,
                        const MethodSettings& method = MethodSettings());

// Where the source's and destination's rows sit in the image when they hold
// only a window of its rows: the source's row 0 is the image's line
// source_first, the destination's row 0 its row destination_first.
struct RowWindow
{
    std::uint32_t image_height;
    std::uint32_t source_first;
    std::uint32_t destination_first;
};

// The band as above, from a window that holds the band's lines with their
// overlap into one that holds the band's rows.
BandResult DescreenBand(const BitmapData& source, BitmapData& destination, Band band, BandOverlap overlap,
                        const RowWindow& window, const std::atomic<bool>& stop,
                        std::atomic<std::uint64_t>& rows_done, const MethodSettings& method = MethodSettings());

// Image lines first … end - 1, stride bytes apart from pixels on.
struct LineBlock
{
    std::uint32_t first;
    std::uint32_t end;
    const unsigned char* pixels;
};

// The band as above, from blocks that hold the band's lines with their
// overlap in order, one after the other, and a source that gives their
// geometry only (its pixels are not read): lines held once may serve the
// bands of several threads. The window's source_first is not used.
BandResult DescreenBand(const std::vector<LineBlock>& lines, const BitmapData& source, BitmapData& destination,
                        Band band, BandOverlap overlap, const RowWindow& window, const std::atomic<bool>& stop,
                        std::atomic<std::uint64_t>& rows_done, const MethodSettings& method = MethodSettings());

struct BandMonitor
{
    // Polled every few milliseconds on the calling thread; true cancels.
    std::function<bool()> stop_requested;
    // The percentage of rows written, each time it grows; on the calling thread.
    std::function<void(int percent)> progress;
};

// The whole image on up to threads threads (at least one), each band with
// the method's overlap.
BandResult DescreenInBands(const BitmapData& source, BitmapData& destination, unsigned threads,
                           const BandMonitor& monitor, const MethodSettings& method = MethodSettings());
}

#endif
