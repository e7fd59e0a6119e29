/*
 * Runs a page encoder over a whole page, compressing on several threads but writing from one.
 * StartPage comes first because the encoder settles its piece height there. Threads then claim
 * piece numbers from a shared counter and fill separate entries of one vector, so Encode has to
 * bear concurrent calls. After all threads have joined, the first stored exception is rethrown
 * before any piece is written; otherwise the pieces go to Write in page order.
 */
#include "Codecs.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace imagefiles
{
void WritePageInParallel(PageEncoder& encoder, const BitmapData& page, const SaveOptions& options)
{
    encoder.StartPage({page.width, page.height, static_cast<PixelFormat>(page.pixel_format), page.resolution}, 0);
    const std::uint32_t piece_rows = encoder.PieceRows();
    // Rounds up: 300 rows in pieces of 128 make 3 pieces, the last of 44 rows.
    const std::size_t piece_count = (static_cast<std::size_t>(page.height) + piece_rows - 1) / piece_rows;
    std::vector<EncodedPiece> pieces(piece_count);
    std::atomic<std::size_t> next(0);
    std::atomic<bool> stop(false);
    std::mutex failure_mutex;
    std::exception_ptr failure;
    auto work = [&]() {
        for (std::size_t i = next++; i < piece_count && !stop; i = next++)
        {
            try
            {
                EncodedPiece& piece = pieces[i];
                piece.first = static_cast<std::uint32_t>(i * piece_rows);
                piece.count = std::min(page.height - piece.first, piece_rows);
                encoder.Encode(page.pixels + static_cast<std::size_t>(piece.first) * page.stride, page.stride, piece);
            }
            catch (...)
            {
                std::lock_guard<std::mutex> lock(failure_mutex);
                if (!failure)
                    failure = std::current_exception();
                stop = true;
            }
        }
    };
    const unsigned thread_count =
        static_cast<unsigned>(std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), piece_count));
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < thread_count; ++i)
        threads.emplace_back(work);
    work();
    for (std::thread& thread : threads)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
    for (EncodedPiece& piece : pieces)
    {
        StopIfInterrupted(options);
        encoder.Write(piece);
        // Swapping with an empty vector releases the memory at once; clear() would keep the
        // capacity.
        std::vector<unsigned char>().swap(piece.bytes);
    }
    encoder.EndPage();
    encoder.Close();
}
}
