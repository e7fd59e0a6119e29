/*
 * Splits an image into bands of rows and descreens each with an engine of its own on its own
 * thread. A band's engine is fed extra source lines above and below; a feeder works out which rows
 * each call writes, puts those of the band into the shared destination and drops the rest. As each
 * band writes its own rows alone, the workers need no lock on the pixels. They share a stop flag
 * and a count of finished rows, which the calling thread uses to serve the caller's monitor. The
 * chosen method's grid decides where bands may be cut.
 */
#include "BandedDescreen.h"

#include "AdaptiveDescreen.h"
#include "EngineBuffers.h"
#include "ImageDescreen.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace descreen
{
namespace
{
// Apply returns a byte count, or this value when it refuses the call.
const unsigned long APPLY_FAILED = 0xFFFFFFFFul;
// Lines per Apply call: the stop flag is polled between them.
const std::uint32_t STRIP_LINES = 32;
const std::chrono::milliseconds MONITOR_INTERVAL(20);
// Output lags input by this many lines.
const std::uint32_t ENGINE_DELAY = 3;

// One engine of either method, as the band feeder drives it.
class BandEngine
{
public:
    virtual ~BandEngine() = default;
    // A null input goes with LAST_STRIP. RowsOf has to be asked before the Apply it describes,
    // since its answer depends on the lines taken in so far.
    virtual unsigned long Apply(std::uint32_t width, std::uint32_t count, std::uint32_t bpp,
                                const unsigned char* input, FilterStage stage, unsigned char* output) = 0;
    // Rows the next Apply call will write, having taken in taken_in lines.
    virtual std::uint64_t RowsOf(std::uint32_t width, std::uint32_t taken_in, std::uint32_t count, std::uint32_t bpp,
                                 FilterStage stage, std::size_t stride) = 0;
    // The image row of the first row written.
    virtual std::uint32_t FirstRowWritten() const = 0;
};

// Output lags input by three lines.
class StandardEngine : public BandEngine
{
public:
    StandardEngine(const BitmapData& source, std::uint32_t first_line) : m_first_line(first_line)
    {
        m_engine.Create(source.resolution, source.Padding());
    }

    unsigned long Apply(std::uint32_t width, std::uint32_t count, std::uint32_t bpp, const unsigned char* input,
                        FilterStage stage, unsigned char* output) override
    {
        return m_engine.Apply(width, count, bpp, input, stage, output);
    }
    std::uint64_t RowsOf(std::uint32_t, std::uint32_t taken_in, std::uint32_t count, std::uint32_t, FilterStage stage,
                         std::size_t) override
    {
        // After 2 lines nothing is out; 32 more make 34 in and 31 out. The flush then releases the
        // lines still held back, 3 or fewer.
        return stage == LAST_STRIP ? std::min(taken_in, ENGINE_DELAY) : RowsAfter(taken_in + count) - RowsAfter(taken_in);
    }
    std::uint32_t FirstRowWritten() const override { return m_first_line; }

private:
    static std::uint32_t RowsAfter(std::uint32_t lines) { return lines > ENGINE_DELAY ? lines - ENGINE_DELAY : 0; }

    CImageDescreen m_engine;
    std::uint32_t m_first_line;
};

// Output comes band by band; the engine's size query says how much. The
// tile rows of its grid above the band's are context only: they are not
// filtered.
class AdaptiveEngine : public BandEngine
{
public:
    // Rows come out from the start of the grid row that holds the band's first row, or from the
    // first line fed if that lies lower.
    AdaptiveEngine(const BitmapData& source, const MethodSettings& method, std::uint32_t first_line,
                   std::uint32_t band_first)
        : m_first_written(std::max(first_line, band_first / CImageAdaptiveDescreen::GRID_ROWS *
                                                   CImageAdaptiveDescreen::GRID_ROWS))
    {
        m_engine.Create(source.resolution, source.Padding());
        m_engine.SetRuling(method.ruling);
        m_engine.SetImageRow(first_line);
        m_engine.SetFirstWantedRow(band_first);
        m_engine.SetTileCache(method.tiles);
        // The feeder's source holds the band's lines until the band is done.
        m_engine.SetSourceKept(true);
    }

    unsigned long Apply(std::uint32_t width, std::uint32_t count, std::uint32_t bpp, const unsigned char* input,
                        FilterStage stage, unsigned char* output) override
    {
        return m_engine.Apply(width, count, bpp, input, stage, output);
    }
    std::uint64_t RowsOf(std::uint32_t width, std::uint32_t, std::uint32_t count, std::uint32_t bpp, FilterStage stage,
                         std::size_t stride) override
    {
        // The query passes a null output. Its input is a dummy address, because a null input goes
        // with the flush.
        static const unsigned char NO_ROW = 0;
        const unsigned long bytes = m_engine.Apply(width, count, bpp, stage == LAST_STRIP ? nullptr : &NO_ROW, stage,
                                                   nullptr);
        // A failed query counts as no rows, and a stride of zero is kept out of the division.
        return bytes == APPLY_FAILED || stride == 0 ? 0 : bytes / stride;
    }
    std::uint32_t FirstRowWritten() const override { return m_first_written; }

private:
    CImageAdaptiveDescreen m_engine;
    std::uint32_t m_first_written;
};

std::unique_ptr<BandEngine> MakeEngine(const BitmapData& source, const MethodSettings& method, std::uint32_t first_line,
                                       std::uint32_t band_first)
{
    if (method.method == Method::Adaptive)
        return std::unique_ptr<BandEngine>(new AdaptiveEngine(source, method, first_line, band_first));
    return std::unique_ptr<BandEngine>(new StandardEngine(source, first_line));
}

// The band's lines by their image line, in blocks one after the other.
class SourceLines
{
public:
    explicit SourceLines(const std::vector<LineBlock>& blocks, std::size_t stride) : m_blocks(blocks), m_stride(stride)
    {
    }

    const unsigned char* Line(std::uint32_t line) const
    {
        const LineBlock& block = BlockOf(line);
        return block.pixels + static_cast<std::size_t>(line - block.first) * m_stride;
    }

    // The end of the block that holds the line: a strip fed to the engine
    // lies within one block.
    std::uint32_t BlockEnd(std::uint32_t line) const { return BlockOf(line).end; }

private:
    // Blocks are half open and must hold each line asked for; the list must not be empty.
    const LineBlock& BlockOf(std::uint32_t line) const
    {
        const auto block = std::find_if(m_blocks.begin(), m_blocks.end(),
                                        [line](const LineBlock& b) { return line >= b.first && line < b.end; });
        return block == m_blocks.end() ? m_blocks.back() : *block;
    }

    const std::vector<LineBlock>& m_blocks;
    std::size_t m_stride;
};

// Feeds one band's lines to its engine and sends the rows that belong to the
// band to the destination; rows of the overlap go to a scratch buffer.
class BandFeeder
{
public:
    BandFeeder(const SourceLines& lines, const BitmapData& source, BitmapData& destination, Band band,
               std::uint32_t first_line, const RowWindow& window, const MethodSettings& method)
        : m_lines(lines), m_source(source), m_destination(destination), m_band(band), m_window(window),
          m_first_line(first_line), m_bpp(source.BitsPerPixel()),
          m_engine(MakeEngine(source, method, first_line, band.first)), m_next_row(m_engine->FirstRowWritten())
    {
    }

    // Lines [line, line + count) of the source; LAST_STRIP flushes without one.
    bool Feed(std::uint32_t line, std::uint32_t count, FilterStage stage)
    {
        const bool flush = stage == LAST_STRIP;
        const std::uint32_t taken_in = line - m_first_line;
        const std::size_t stride = m_source.stride;
        const std::uint64_t rows =
            m_engine->RowsOf(m_source.width, taken_in, flush ? 0 : count, m_bpp, stage, stride);
        const std::uint64_t first_row = m_next_row;
        const std::uint64_t end_row = first_row + rows;
        // Rows may go straight to the destination only if all of them lie in the band: a row
        // outside belongs to a neighbour that may be writing it at the same moment, or lies
        // outside the destination's window.
        const bool direct = first_row >= m_band.first && end_row <= m_band.end;
        unsigned char* output = nullptr;
        if (direct)
            output = m_destination.pixels + (first_row - m_window.destination_first) * stride;
        else
        {
            // At least one row, so that the output pointer is not null when no row is due: the
            // adaptive engine's size query is the call with a null output.
            m_scratch.resize(std::max<std::size_t>(rows, 1) * stride);
            output = m_scratch.data();
        }
        const unsigned char* input = flush ? nullptr : m_lines.Line(line);
        const unsigned long advanced = m_engine->Apply(m_source.width, flush ? 0 : count, m_bpp, input, stage, output);
        if (advanced == APPLY_FAILED)
            return false;
        if (!direct)
        {
            const std::size_t row_bytes = (static_cast<std::size_t>(m_source.width) * m_bpp) >> 3;
            // With rows 96 to 127 in the scratch buffer, a band from 100 to 200 gets 100 to 127,
            // read from scratch row 4 on.
            for (std::uint64_t row = std::max<std::uint64_t>(first_row, m_band.first);
                 row < std::min<std::uint64_t>(end_row, m_band.end); ++row)
                std::memcpy(m_destination.pixels + (row - m_window.destination_first) * stride,
                            m_scratch.data() + (row - first_row) * stride, row_bytes);
        }
        m_next_row = end_row;
        return true;
    }

    // Rows of the band written so far.
    std::uint64_t BandRowsDone() const
    {
        // Clamped on both sides: for a band from 100 to 200, next row 97 counts as 0 and 210 as
        // 100.
        return std::min<std::uint64_t>(std::max<std::uint64_t>(m_next_row, m_band.first), m_band.end) - m_band.first;
    }
    std::uint64_t NextRow() const { return m_next_row; }

private:
    const SourceLines& m_lines;
    const BitmapData& m_source;
    BitmapData& m_destination;
    Band m_band;
    RowWindow m_window;
    std::uint32_t m_first_line;
    std::uint32_t m_bpp;
    // Declared ahead of m_next_row, whose starting value comes from the engine; members are
    // initialised in the order of declaration.
    std::unique_ptr<BandEngine> m_engine;
    std::uint64_t m_next_row;
    std::vector<unsigned char> m_scratch;
};

BandResult Failure(const std::string& reason)
{
    return {BandOutcome::Failed, reason};
}
}

std::vector<Band> PlanBands(std::uint32_t height, unsigned count)
{
    std::vector<Band> bands;
    // No more bands than rows, so none is empty, and a count of 0 still gives one. Ten rows in
    // three bands become 0 to 3, 3 to 6 and 6 to 10, with the products taken in 64 bits. A height
    // of 0 gives no bands.
    const std::uint64_t band_count = std::max<std::uint64_t>(1, std::min<std::uint64_t>(count, height));
    for (std::uint64_t i = 0; i < band_count && height > 0; ++i)
        bands.push_back({static_cast<std::uint32_t>(height * i / band_count),
                         static_cast<std::uint32_t>(height * (i + 1) / band_count)});
    return bands;
}

std::string UnsupportedLayout(const BitmapData& image)
{
    if (image.pixel_format != FORMAT_RGB && image.pixel_format != FORMAT_GRAY)
        return "only RGB or grey images can be descreened";
    if (image.height > 0 && image.pixels == nullptr)
        return "the image has no pixels";
    const std::uint64_t row_bytes = (static_cast<std::uint64_t>(image.width) * image.BitsPerPixel()) >> 3;
    // The engine is told width, depth and padding but no stride, so the stride that follows from
    // them must be the real one.
    if (image.stride < row_bytes || rowStride(image.width, image.BitsPerPixel(), image.Padding()) != image.stride)
        return "the image's rows are laid out in a way the engine cannot walk";
    return std::string();
}

BandPlan PlanMethodBands(std::uint32_t height, unsigned count, Method method)
{
    const BandGrid grid = GridOf(method);
    // Bands are cut in whole grid rows, the last partial one included. With a grid of 64 and a
    // height of 200, two bands take cells 0 to 2 and 2 to 4, which are rows 0 to 128 and 128 to
    // 200, the end cut back from 256.
    const std::uint32_t cells =
        static_cast<std::uint32_t>((static_cast<std::uint64_t>(height) + grid.rows - 1) / grid.rows);
    BandPlan plan{PlanBands(cells, count), grid.overlap};
    for (Band& band : plan.bands)
    {
        band.first *= grid.rows;
        band.end = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(height, static_cast<std::uint64_t>(band.end) * grid.rows));
    }
    return plan;
}

BandOverlap OverlapOf(Method method)
{
    if (method == Method::Adaptive)
        return {CImageAdaptiveDescreen::CONTEXT_ROWS_ABOVE, CImageAdaptiveDescreen::CONTEXT_ROWS_BELOW};
    return EXACT_OVERLAP;
}

// The adaptive method is cut on its tile rows and gets one full tile row of context on each side;
// the standard method can be cut at any line.
BandGrid GridOf(Method method)
{
    if (method == Method::Adaptive)
    {
        const std::uint32_t rows = CImageAdaptiveDescreen::GRID_ROWS;
        return {rows, {rows, rows}};
    }
    return {1, EXACT_OVERLAP};
}

BandResult DescreenBand(const BitmapData& source, BitmapData& destination, Band band, BandOverlap overlap,
                        const std::atomic<bool>& stop, std::atomic<std::uint64_t>& rows_done,
                        const MethodSettings& method)
{
    return DescreenBand(source, destination, band, overlap, {source.height, 0, 0}, stop, rows_done, method);
}

BandResult DescreenBand(const BitmapData& source, BitmapData& destination, Band band, BandOverlap overlap,
                        const RowWindow& window, const std::atomic<bool>& stop,
                        std::atomic<std::uint64_t>& rows_done, const MethodSettings& method)
{
    // The source is one unbroken block that begins at image line source_first and may be just a
    // slice of the image.
    const std::vector<LineBlock> lines = {{window.source_first, window.source_first + source.height, source.pixels}};
    return DescreenBand(lines, source, destination, band, overlap, window, stop, rows_done, method);
}

// The overload that does the work. Pixels are read from the blocks alone; source supplies width,
// stride, format, resolution and padding. The blocks must hold every line from first_line up to
// end_line, and the destination must use the source's stride.
BandResult DescreenBand(const std::vector<LineBlock>& blocks, const BitmapData& source, BitmapData& destination,
                        Band band, BandOverlap overlap, const RowWindow& window, const std::atomic<bool>& stop,
                        std::atomic<std::uint64_t>& rows_done, const MethodSettings& method)
{
    const std::uint32_t height = window.image_height;
    // Compared first because the unsigned difference would wrap for a band near the top.
    const std::uint32_t first_line = band.first > overlap.above ? band.first - overlap.above : 0;
    const std::uint32_t end_line = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(height, static_cast<std::uint64_t>(band.end) + overlap.below));
    try
    {
        const SourceLines lines(blocks, source.stride);
        BandFeeder feeder(lines, source, destination, band, first_line, window, method);
        std::uint64_t reported = 0;
        auto report = [&]() {
            const std::uint64_t done = feeder.BandRowsDone();
            // Adds just the growth since the last report, as the counter sums the rows of all
            // bands.
            rows_done += done - reported;
            reported = done;
        };
        // The first call ends where the band's first row comes out, so that
        // later calls write straight into the band.
        std::uint32_t line = first_line;
        // With first_line 92 and a band that starts at 100 this is 11 lines: rows 92 to 99 come
        // out into the scratch buffer, and row 100 is next.
        const std::uint32_t first_count =
            method.method == Method::Standard ? band.first + ENGINE_DELAY - first_line : STRIP_LINES;
        std::uint32_t count = std::min(end_line - first_line, first_count);
        FilterStage stage = FIRST_STRIP;
        while (line < end_line)
        {
            if (stop)
                return {BandOutcome::Cancelled, std::string()};
            // A strip may not run past its block, as the following line can lie elsewhere in
            // memory.
            count = std::min(count, lines.BlockEnd(line) - line);
            if (!feeder.Feed(line, count, stage))
                return Failure("the engine refused the image");
            report();
            line += count;
            count = std::min(STRIP_LINES, end_line - line);
            stage = MIDDLE_STRIP;
        }
        // Below the image the engine sees white flush lines, as over the
        // whole image; an overlap too short to write the band's last rows
        // from real lines ends the same way.
        if (end_line == height || feeder.NextRow() < band.end)
        {
            if (!feeder.Feed(line, 0, LAST_STRIP))
                return Failure("the engine refused the image");
            report();
        }
        return {BandOutcome::Completed, std::string()};
    }
    catch (const std::bad_alloc&)
    {
        // Caught here because this also runs as the body of a thread, where an escaping exception
        // would end the process.
        return Failure("not enough memory");
    }
}

BandResult DescreenInBands(const BitmapData& source, BitmapData& destination, unsigned threads,
                           const BandMonitor& monitor, const MethodSettings& method)
{
    const std::string unsupported = UnsupportedLayout(source);
    if (!unsupported.empty())
        return Failure(unsupported);
    if (monitor.stop_requested && monitor.stop_requested())
        return {BandOutcome::Cancelled, std::string()};
    const BandPlan plan = PlanMethodBands(source.height, std::max(1u, threads), method.method);
    const std::vector<Band>& bands = plan.bands;
    // One slot per band, sized before a thread starts: each worker writes its own slot without a
    // lock, and the slots are read after the joins.
    std::vector<BandResult> results(bands.size());
    std::atomic<bool> stop(false);
    std::atomic<std::uint64_t> rows_done(0);
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t running = bands.size();

    std::vector<std::thread> workers;
    try
    {
        for (std::size_t i = 0; i < bands.size(); ++i)
            workers.emplace_back([&, i]() {
                results[i] = DescreenBand(source, destination, bands[i], plan.overlap, stop, rows_done, method);
                // A band that fails or is cancelled makes the others stop before their next strip.
                if (results[i].outcome != BandOutcome::Completed)
                    stop = true;
                std::lock_guard<std::mutex> lock(mutex);
                --running;
                finished.notify_one();
            });
    }
    catch (const std::system_error&)
    {
        stop = true;
        std::lock_guard<std::mutex> lock(mutex);
        // Bands without a thread will not count themselves down, and the wait below would not end
        // without this. The lock is needed because workers already started may be counting down
        // meanwhile. workers.size() is the index of the band whose thread could not start.
        running -= bands.size() - workers.size();
        results[workers.size()] = Failure("cannot start a thread");
    }

    // Starting at -1 lets the first look report even 0 percent.
    int last_percent = -1;
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (running > 0)
        {
            finished.wait_for(lock, MONITOR_INTERVAL, [&]() { return running == 0; });
            // The callbacks run unlocked, so that a slow one does not hold up workers that are
            // finishing.
            lock.unlock();
            if (monitor.stop_requested && monitor.stop_requested())
                stop = true;
            const int percent = source.height == 0 ? 100 : static_cast<int>(rows_done * 100 / source.height);
            if (percent != last_percent && monitor.progress && !stop)
                monitor.progress(percent);
            last_percent = percent;
            lock.lock();
        }
    }
    // The workers use this function's locals by reference, so all of them must end before it
    // returns.
    for (std::thread& worker : workers)
        worker.join();

    // A failure stops the other bands, which then report that they were cancelled; looking for
    // failures first keeps the real reason. A stop asked for after all bands have completed
    // changes nothing, as the bands alone decide the result.
    for (const BandResult& result : results)
        if (result.outcome == BandOutcome::Failed)
            return result;
    for (const BandResult& result : results)
        if (result.outcome == BandOutcome::Cancelled)
            return result;
    return {};
}
}
