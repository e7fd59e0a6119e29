// The strips of a TIFF page decoded ahead of the reader on threads of their
// own, each with its own libtiff handle on the file. Strips go in groups of
// at least a few hundred kilobytes, so that small strips cost little
// hand-over: thread t decodes groups t, t + T, t + 2T, ... into a ring of
// slots that the reader empties in order. Any codec libtiff has works so,
// since each strip is coded on its own.
#ifndef HOST_IMAGE_FILES_TIFF_STRIP_PREFETCH_H
#define HOST_IMAGE_FILES_TIFF_STRIP_PREFETCH_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace imagefiles
{
class TiffStripPrefetch
{
public:
    // strip_bytes: what one strip decodes to, at most.
    TiffStripPrefetch(const std::string& path, unsigned page, std::uint32_t strip_count, std::size_t strip_bytes,
                      unsigned threads);
    ~TiffStripPrefetch();
    TiffStripPrefetch(const TiffStripPrefetch&) = delete;
    TiffStripPrefetch& operator=(const TiffStripPrefetch&) = delete;

    // Waits for the strip, which must come after the one asked for before;
    // its bytes stay until the next call. Throws ImageFileError for a strip
    // that could not be decoded.
    const unsigned char* Strip(std::uint32_t strip);

    // How many threads pay for strips of this size: none when the strips
    // are too large to hold several at once or too few to share.
    static unsigned Threads(std::size_t strip_bytes, std::uint32_t strip_count, unsigned wanted);

private:
    struct Slot
    {
        std::uint32_t group = 0;
        bool ready = false;
        std::string error;
        std::vector<unsigned char> bytes;
    };

    void Decode(unsigned thread);
    void Stop();

    std::string m_path;
    unsigned m_page;
    std::uint32_t m_strip_count;
    std::size_t m_strip_bytes;
    std::uint32_t m_group_strips;
    std::uint32_t m_group_count;
    unsigned m_thread_count;
    std::vector<Slot> m_slots;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint32_t m_consumed = 0; // groups the reader is done with
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};
}

#endif
