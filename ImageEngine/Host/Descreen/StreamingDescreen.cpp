#include "StreamingDescreen.h"

#include "AdaptiveDescreen.h"
#include "BitmapAllocation.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace descreen
{
namespace
{
// Windows, chunks and encoded pieces in flight stay within about this much.
const std::size_t IN_FLIGHT_BYTES = std::size_t{16} << 20;
// A chunk in flight holds about this many copies of its rows: its window's
// lines, its filtered rows, its encoded piece and the decoder's strips (the
// process's peak grows by about 1.8 bytes for each byte of the budget that
// two copies would count).
const std::uint64_t CHUNK_ROW_COPIES = 4;
// Chunks per thread on a page: enough to even out the threads' shares
// without filtering the overlap lines too often.
const unsigned CHUNKS_PER_THREAD = 2;
const std::uint32_t LEAST_CHUNK_ROWS = 32;
// The adaptive method's engines hold about this much per column and per
// sample, and this much more for the spectra of their tile rows (their
// WorkingBytes at A5 and A4 widths, grey and RGB); its chunks in flight
// about this much in all, and this much more per sample of a row, up to the
// most: on all cores the process then peaks below libvips's Gaussian blur on
// the same page, whose own peak grows by about 3 KiB a sample up to an A4
// page's row and far more slowly beyond (219 MiB at 30000 RGB pixels). Fewer
// engines than threads leave cores idle, so the budget is what the speed
// trades against.
const std::uint64_t ADAPTIVE_ENGINE_BYTES_PER_COLUMN = 448;
const std::uint64_t ADAPTIVE_ENGINE_BYTES_PER_SAMPLE = 167;
const std::uint64_t ADAPTIVE_ENGINE_FIXED_BYTES = std::uint64_t{512} << 10;
const std::uint64_t ADAPTIVE_IN_FLIGHT_BYTES = std::uint64_t{20} << 20;
const std::uint64_t ADAPTIVE_IN_FLIGHT_BYTES_PER_SAMPLE = 2048;
const std::uint64_t ADAPTIVE_MOST_IN_FLIGHT_BYTES = std::uint64_t{48} << 20;
const std::uint64_t LEAST_ENGINES = 2;
const std::chrono::milliseconds MONITOR_INTERVAL(20);
// From this many threads on, reading the page on one thread holds the
// workers back more than each worker reading its own windows costs.
const unsigned LEAST_READING_WORKERS = 2;
const std::uint32_t LEAST_STRIPS_PER_CHUNK = 1;
// Chunks may hold this many times the rows the memory budget gives them
// when that spares decoding strips twice.
const std::uint64_t MEMORY_STRETCH = 4;

// Above this many rows a chunk that is whole pieces and whole grid cells
// holds too much; such chunks start anywhere, with the method's full overlap.
const std::uint64_t MOST_ALIGNED_CHUNK_ROWS = 4096;

std::uint64_t LeastCommonMultiple(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t x = a;
    std::uint64_t y = b;
    while (y != 0)
        x = std::exchange(y, x % y);
    return a / x * b;
}

std::uint64_t AdaptiveInFlightBytes(std::size_t stride)
{
    return std::min(ADAPTIVE_MOST_IN_FLIGHT_BYTES,
                    ADAPTIVE_IN_FLIGHT_BYTES + ADAPTIVE_IN_FLIGHT_BYTES_PER_SAMPLE * stride);
}
}

Band ChunkPlan::BandOf(std::uint32_t chunk) const
{
    const std::uint64_t first = static_cast<std::uint64_t>(chunk) * rows;
    const std::uint64_t end = std::min<std::uint64_t>(height, first + rows);
    return {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end)};
}

std::uint32_t ChunkPlan::FirstLine(std::uint32_t chunk) const
{
    const std::uint32_t first = BandOf(chunk).first;
    return first > overlap.above ? first - overlap.above : 0;
}

std::uint32_t ChunkPlan::EndLine(std::uint32_t chunk) const
{
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(height, static_cast<std::uint64_t>(BandOf(chunk).end) + overlap.below));
}

Band ChunkPlan::FreshLines(std::uint32_t chunk) const
{
    return {chunk == 0 ? 0 : EndLine(chunk - 1), EndLine(chunk)};
}

std::uint32_t ChunkPlan::FirstBlock(std::uint32_t chunk) const
{
    std::uint32_t block = chunk;
    while (block > 0 && FreshLines(block - 1).end > FirstLine(chunk))
        --block;
    return block;
}

std::uint64_t AdaptiveEngineBytes(std::uint32_t width, std::size_t stride)
{
    return ADAPTIVE_ENGINE_FIXED_BYTES + ADAPTIVE_ENGINE_BYTES_PER_COLUMN * width +
           ADAPTIVE_ENGINE_BYTES_PER_SAMPLE * stride;
}

// Chunks are whole pieces of the encoder and, where the method has a grid
// and both fit in a reasonable chunk, whole cells of the grid. They may be
// shorter than their overlap: the windows share the blocks of lines they
// have in common.
ChunkPlan PlanChunks(const imagefiles::PageHeader& page, std::size_t stride, unsigned threads, Method method,
                     std::uint32_t piece_rows, std::uint32_t least_rows)
{
    ChunkPlan plan;
    plan.height = page.height;
    const BandGrid grid = GridOf(method);
    std::uint64_t step = LeastCommonMultiple(piece_rows, grid.rows);
    plan.overlap = grid.overlap;
    if (step > MOST_ALIGNED_CHUNK_ROWS)
    {
        step = piece_rows;
        plan.overlap = OverlapOf(method);
    }
    plan.in_flight = threads + 1;
    const std::uint64_t by_memory = IN_FLIGHT_BYTES / (CHUNK_ROW_COPIES * plan.in_flight * stride);
    const std::uint64_t by_threads = (static_cast<std::uint64_t>(page.height) + CHUNKS_PER_THREAD * threads - 1) /
                                     (CHUNKS_PER_THREAD * threads);
    std::uint64_t rows = std::max<std::uint64_t>(LEAST_CHUNK_ROWS, std::min(by_memory, by_threads));
    rows = std::max<std::uint64_t>(rows, std::min<std::uint64_t>(least_rows, MEMORY_STRETCH * by_memory));
    rows = (rows + step - 1) / step * step;
    plan.rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(rows, std::max<std::uint64_t>(page.height, step)));
    plan.count = static_cast<std::uint32_t>((static_cast<std::uint64_t>(page.height) + plan.rows - 1) / plan.rows);
    plan.engines = plan.in_flight;
    if (method == Method::Adaptive)
    {
        // Each chunk being filtered holds its block of lines, its rows and an
        // engine. Where the budget leaves room for them, the lines and rows
        // of one chunk more: its lines are read while the engines filter, so
        // that an engine that is done finds the next chunk ready.
        const std::uint64_t lines_and_rows = 2 * static_cast<std::uint64_t>(plan.rows) * stride;
        // The engines share the tile cache's measurements of the tile rows
        // instead of keeping their own: one tile row for each chunk's rows.
        const std::uint64_t tile_row = CImageAdaptiveDescreen::TileRowBytes(page.width);
        const std::uint64_t chunk_tile_rows = (plan.rows + grid.rows - 1) / grid.rows;
        const std::uint64_t chunk_bytes = lines_and_rows + AdaptiveEngineBytes(page.width, stride) -
                                          CImageAdaptiveDescreen::KEPT_TILE_ROWS * tile_row +
                                          chunk_tile_rows * tile_row;
        const std::uint64_t budget = AdaptiveInFlightBytes(stride);
        plan.engines = static_cast<unsigned>(
            std::max<std::uint64_t>(LEAST_ENGINES, std::min<std::uint64_t>(plan.in_flight, budget / chunk_bytes)));
        const std::uint64_t held = plan.engines * chunk_bytes;
        plan.in_flight = plan.engines + (held + lines_and_rows <= budget ? 1 : 0);
    }
    return plan;
}

namespace
{
struct Chunk
{
    std::uint32_t index = 0;
    imagefiles::BitmapPtr rows; // the filtered rows, while the piece needs them
    imagefiles::EncodedPiece piece;
};

// The fresh lines of one chunk, held until the last window over them is filtered.
struct LineBlockBuffer
{
    imagefiles::BitmapPtr lines;
    bool ready = false;
    std::uint32_t windows = 0; // not yet filtered
};

// The one call that filters: the chunk's rows from the window of lines
// around them, with the plan's overlap.
BandResult FilterChunk(const std::vector<LineBlock>& lines, const BitmapData& geometry, BitmapData& rows, Band band,
                       const RowWindow& placement, const ChunkPlan& plan, const MethodSettings& method,
                       const std::atomic<bool>& stop)
{
    std::atomic<std::uint64_t> rows_done(0);
    return DescreenBand(lines, geometry, rows, band, plan.overlap, placement, stop, rows_done, method);
}

// The tile rows of the analysis grid that the windows of the chunks in flight
// reach, with one to spare.
unsigned TileRowsInFlight(const ChunkPlan& plan)
{
    const std::uint64_t tile = CImageAdaptiveDescreen::GRID_ROWS;
    const std::uint64_t window = static_cast<std::uint64_t>(plan.in_flight) * plan.rows + plan.overlap.above +
                                 plan.overlap.below;
    return static_cast<unsigned>(std::min<std::uint64_t>((window + tile - 1) / tile + 1, 0xFFFFu));
}

// Whether the workers read their windows themselves rather than the calling
// thread reading the page in order: where the format allows it and the
// strips that a window's edges cut, decoded twice, are few.
bool ReadByWorkers(const imagefiles::PageReader& reader, const ChunkPlan& plan, unsigned threads)
{
    const std::uint32_t strip_rows = reader.RandomAccessRows();
    return threads >= LEAST_READING_WORKERS && strip_rows != 0 && strip_rows <= plan.rows / LEAST_STRIPS_PER_CHUNK;
}

// The rows the chunks should have for the workers to read their windows.
std::uint32_t LeastRowsToReadByWorkers(const imagefiles::PageReader& reader, unsigned threads)
{
    const std::uint64_t rows = static_cast<std::uint64_t>(reader.RandomAccessRows()) * LEAST_STRIPS_PER_CHUNK;
    return threads >= LEAST_READING_WORKERS ? static_cast<std::uint32_t>(std::min<std::uint64_t>(rows, 0xFFFFFFFFu)) : 0;
}

class StreamPipeline
{
public:
    StreamPipeline(imagefiles::PageReader& reader, imagefiles::FileWriter& writer, const StreamSettings& settings)
        : m_reader(reader), m_writer(writer), m_settings(settings), m_page(reader.Header()),
          m_stride(static_cast<std::size_t>(imagefiles::AlignedStride(m_page.width, m_page.format))),
          m_plan(PlanChunks(m_page, m_stride, std::max(1u, settings.threads), settings.method.method,
                            writer.PieceRows(), LeastRowsToReadByWorkers(reader, std::max(1u, settings.threads)))),
          m_read_by_workers(ReadByWorkers(reader, m_plan, std::max(1u, settings.threads))),
          m_method(settings.method), m_blocks(m_plan.count)
    {
        if (settings.method.method == Method::Adaptive)
        {
            m_tiles.reset(new CAdaptiveTileCache(TileRowsInFlight(m_plan)));
            m_method.tiles = m_tiles.get();
        }
        for (std::uint32_t chunk = 0; chunk < m_plan.count; ++chunk)
            for (std::uint32_t block = m_plan.FirstBlock(chunk); block <= chunk; ++block)
                ++m_blocks[block].windows;
    }

    BandResult Run()
    {
        std::vector<std::thread> threads;
        try
        {
            // The thread that would read the page in order is one more
            // worker where the workers read their own windows; workers beyond
            // the engines planned would only hold memory.
            const unsigned workers =
                std::min(m_plan.engines, std::max(1u, m_settings.threads) + (m_read_by_workers ? 1u : 0u));
            for (unsigned i = 0; i < workers; ++i)
                threads.emplace_back([this]() { Work(); });
            threads.emplace_back([this]() { WriteInOrder(); });
            if (!m_read_by_workers)
                Decode();
            WaitUntilWritten();
            if (m_read_by_workers && !m_stop)
                m_reader.Finish();
        }
        catch (...)
        {
            Fail(std::current_exception());
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_no_more = true;
        }
        NotifyAll();
        for (std::thread& thread : threads)
            thread.join();
        if (m_error)
            std::rethrow_exception(m_error);
        return m_result;
    }

private:
    // The calling thread: each chunk's fresh lines read in order into its
    // block; the lines before them are in the blocks of the chunks before.
    void Decode()
    {
        for (std::uint32_t chunk = 0; chunk < m_plan.count; ++chunk)
        {
            if (!WaitForRoom())
                return;
            const Band fresh = m_plan.FreshLines(chunk);
            imagefiles::BitmapPtr lines = TakeBlockBuffer(fresh);
            if (lines)
                m_reader.ReadRows(lines->pixels, m_stride, fresh.end - fresh.first);
            std::unique_ptr<Chunk> work = TakeChunk();
            work->index = chunk;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_blocks[chunk].lines = std::move(lines);
                m_blocks[chunk].ready = true;
                m_queue.push_back(std::move(work));
                ++m_submitted;
            }
            m_work_ready.notify_one();
        }
        m_reader.Finish();
    }

    // A buffer for a block's lines, null for a block without any.
    imagefiles::BitmapPtr TakeBlockBuffer(Band fresh)
    {
        const std::uint32_t count = fresh.end - fresh.first;
        if (count == 0)
            return nullptr;
        if (count > m_plan.rows)
            return imagefiles::AllocateBitmap(m_page.width, count, m_page.format, m_page.resolution, m_stride);
        return TakeBuffer(m_free_blocks, m_plan.rows);
    }

    // The window of a chunk as blocks of lines; all of them read.
    std::vector<LineBlock> WindowOf(std::uint32_t chunk)
    {
        std::vector<LineBlock> window;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (std::uint32_t block = m_plan.FirstBlock(chunk); block <= chunk; ++block)
        {
            const Band fresh = m_plan.FreshLines(block);
            if (fresh.end > fresh.first)
                window.push_back({fresh.first, fresh.end, m_blocks[block].lines->pixels});
        }
        return window;
    }

    // The chunk's window filtered: the blocks no later window reads go back
    // to the pool.
    void ReleaseWindow(std::uint32_t chunk)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (std::uint32_t block = m_plan.FirstBlock(chunk); block <= chunk; ++block)
        {
            LineBlockBuffer& buffer = m_blocks[block];
            if (--buffer.windows == 0 && buffer.lines)
            {
                if (buffer.lines->height == m_plan.rows)
                    m_free_blocks.push_back(std::move(buffer.lines));
                buffer.lines.reset();
            }
        }
    }

    // A chunk written before, whose piece keeps its bytes' capacity: fresh
    // buffers cost page faults.
    std::unique_ptr<Chunk> TakeChunk()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_free_chunks.empty())
            return std::unique_ptr<Chunk>(new Chunk);
        std::unique_ptr<Chunk> chunk = std::move(m_free_chunks.back());
        m_free_chunks.pop_back();
        return chunk;
    }

    bool Stopped()
    {
        if (!m_stop && m_settings.stop_requested && m_settings.stop_requested())
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_result.outcome == BandOutcome::Completed)
                m_result = {BandOutcome::Cancelled, std::string()};
            m_stop = true;
            NotifyAll();
        }
        return m_stop;
    }

    void ReportProgress()
    {
        if (!m_settings.progress)
            return;
        std::uint64_t rows = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            rows = std::min<std::uint64_t>(m_page.height, static_cast<std::uint64_t>(m_written) * m_plan.rows);
        }
        const int percent = m_page.height == 0 ? 100 : static_cast<int>(rows * 100 / m_page.height);
        if (percent != m_last_percent && !m_stop)
            m_settings.progress(percent);
        m_last_percent = percent;
    }

    // Waits, polling for a stop, until fewer chunks than planned are in
    // flight; false once stopped.
    bool WaitForRoom()
    {
        for (;;)
        {
            ReportProgress();
            if (Stopped())
                return false;
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_submitted - m_written < m_plan.in_flight)
                return true;
            m_written_more.wait_for(lock, MONITOR_INTERVAL);
        }
    }

    // A buffer of the pool, or a new one of that many lines.
    imagefiles::BitmapPtr TakeBuffer(std::vector<imagefiles::BitmapPtr>& pool, std::uint32_t lines)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!pool.empty())
            {
                imagefiles::BitmapPtr buffer = std::move(pool.back());
                pool.pop_back();
                return buffer;
            }
        }
        return imagefiles::AllocateBitmap(m_page.width, lines, m_page.format, m_page.resolution, m_stride);
    }

    // The next chunk in row order, once fewer chunks than planned are in
    // flight, with its fresh lines read from the worker's own source and the
    // lines before them, which other workers read, ready; null at the end or
    // once stopped.
    std::unique_ptr<Chunk> ReadNextChunk(imagefiles::PageRowSource& source)
    {
        std::uint32_t index = 0;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_written_more.wait(lock, [&]() {
                return m_stop || m_submitted == m_plan.count || m_submitted - m_written < m_plan.in_flight;
            });
            if (m_stop || m_submitted == m_plan.count)
                return nullptr;
            index = m_submitted++;
        }
        std::unique_ptr<Chunk> chunk = TakeChunk();
        chunk->index = index;
        const Band fresh = m_plan.FreshLines(index);
        imagefiles::BitmapPtr lines = TakeBlockBuffer(fresh);
        if (lines)
            source.ReadRowsAt(fresh.first, fresh.end - fresh.first, lines->pixels, m_stride);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_blocks[index].lines = std::move(lines);
        m_blocks[index].ready = true;
        m_lines_ready.notify_all();
        const std::uint32_t first_block = m_plan.FirstBlock(index);
        m_lines_ready.wait(lock, [&]() {
            if (m_stop)
                return true;
            for (std::uint32_t block = first_block; block < index; ++block)
                if (!m_blocks[block].ready)
                    return false;
            return true;
        });
        if (m_stop)
            return nullptr;
        return chunk;
    }

    std::unique_ptr<Chunk> NextQueuedChunk()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_work_ready.wait(lock, [&]() { return m_stop || !m_queue.empty() || m_no_more; });
        if (m_stop || m_queue.empty())
            return nullptr;
        std::unique_ptr<Chunk> chunk = std::move(m_queue.front());
        m_queue.pop_front();
        return chunk;
    }

    void WaitUntilWritten()
    {
        for (;;)
        {
            ReportProgress();
            if (Stopped())
                return;
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_written == m_plan.count)
                return;
            m_written_more.wait_for(lock, MONITOR_INTERVAL);
        }
    }

    // Buffers go back to their pools for the chunks to come.
    void Release(imagefiles::BitmapPtr& buffer, std::vector<imagefiles::BitmapPtr>& pool)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pool.push_back(std::move(buffer));
    }

    // A worker: filters and encodes chunks in any order.
    void Work()
    {
        try
        {
            std::unique_ptr<imagefiles::PageRowSource> source;
            if (m_read_by_workers)
                source = m_reader.OpenRowSource();
            for (;;)
            {
                std::unique_ptr<Chunk> chunk = source ? ReadNextChunk(*source) : NextQueuedChunk();
                if (!chunk)
                    return;
                chunk->rows = TakeBuffer(m_free_rows, m_plan.rows);
                const Band band = m_plan.BandOf(chunk->index);
                const RowWindow placement{m_page.height, m_plan.FirstLine(chunk->index), band.first};
                const BandResult result = FilterChunk(WindowOf(chunk->index), *chunk->rows, *chunk->rows, band,
                                                      placement, m_plan, m_method, m_stop);
                ReleaseWindow(chunk->index);
                if (result.outcome != BandOutcome::Completed)
                {
                    Fail(result);
                    return;
                }
                imagefiles::EncodedPiece& piece = chunk->piece;
                piece.first = band.first;
                piece.count = band.end - band.first;
                piece.rows = nullptr;
                m_writer.Encode(chunk->rows->pixels, m_stride, piece);
                if (!piece.rows)
                    Release(chunk->rows, m_free_rows);
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_done[chunk->index] = std::move(chunk);
                }
                m_encoded_more.notify_one();
            }
        }
        catch (...)
        {
            Fail(std::current_exception());
        }
    }

    // The writer thread: the encoded chunks into the file in row order.
    void WriteInOrder()
    {
        try
        {
            for (std::uint32_t next = 0; next < m_plan.count; ++next)
            {
                std::unique_ptr<Chunk> chunk;
                {
                    std::unique_lock<std::mutex> lock(m_mutex);
                    m_encoded_more.wait(lock, [&]() { return m_stop || m_done.count(next) > 0; });
                    if (m_stop)
                        return;
                    chunk = std::move(m_done[next]);
                    m_done.erase(next);
                }
                m_writer.Write(chunk->piece);
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    ++m_written;
                    if (chunk->rows)
                        m_free_rows.push_back(std::move(chunk->rows));
                    m_free_chunks.push_back(std::move(chunk));
                }
                m_written_more.notify_all();
            }
        }
        catch (...)
        {
            Fail(std::current_exception());
        }
    }

    // A stop or the end wakes every thread.
    void NotifyAll()
    {
        m_work_ready.notify_all();
        m_lines_ready.notify_all();
        m_encoded_more.notify_all();
        m_written_more.notify_all();
    }

    void Fail(std::exception_ptr error)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_error && m_result.outcome == BandOutcome::Completed)
                m_error = error;
            m_stop = true;
        }
        NotifyAll();
    }

    void Fail(const BandResult& result)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_error && m_result.outcome == BandOutcome::Completed)
                m_result = result;
            m_stop = true;
        }
        NotifyAll();
    }

    imagefiles::PageReader& m_reader;
    imagefiles::FileWriter& m_writer;
    const StreamSettings& m_settings;
    const imagefiles::PageHeader m_page;
    const std::size_t m_stride;
    const ChunkPlan m_plan;
    // Each worker reads its chunks' windows from a source of its own.
    const bool m_read_by_workers;
    // The adaptive engines of the chunks in flight measure each tile row once.
    std::unique_ptr<CAdaptiveTileCache> m_tiles;
    MethodSettings m_method;

    std::mutex m_mutex;
    // Workers wait for windows, the writer for encoded chunks, the calling
    // thread for written ones.
    std::condition_variable m_work_ready;
    std::condition_variable m_encoded_more;
    std::condition_variable m_written_more;
    // Workers that read their own fresh lines wait for the lines before them.
    std::condition_variable m_lines_ready;
    std::deque<std::unique_ptr<Chunk>> m_queue;
    std::map<std::uint32_t, std::unique_ptr<Chunk>> m_done;
    // Each chunk's fresh lines, shared by the windows over them.
    std::vector<LineBlockBuffer> m_blocks;
    std::vector<imagefiles::BitmapPtr> m_free_blocks;
    std::vector<imagefiles::BitmapPtr> m_free_rows;
    std::vector<std::unique_ptr<Chunk>> m_free_chunks;
    std::uint32_t m_submitted = 0;
    std::uint32_t m_written = 0;
    bool m_no_more = false;
    std::atomic<bool> m_stop{false};
    std::exception_ptr m_error;
    BandResult m_result;
    int m_last_percent = -1;
};
}

BandResult DescreenStream(imagefiles::PageReader& reader, imagefiles::FileWriter& writer,
                          const StreamSettings& settings)
{
    BitmapData probe;
    probe.width = reader.Header().width;
    probe.height = 0;
    probe.pixel_format = reader.Header().format;
    probe.stride = static_cast<std::uint32_t>(imagefiles::AlignedStride(probe.width, reader.Header().format));
    const std::string unsupported = UnsupportedLayout(probe);
    if (!unsupported.empty())
        return {BandOutcome::Failed, unsupported};
    return StreamPipeline(reader, writer, settings).Run();
}
}
