/*
 * Worker threads fill a ring of slots with decoded strip groups while one reader takes the strips
 * in ascending order. Decode waits until its group lies within one ring length of m_consumed,
 * fills the slot without holding the lock, then publishes group, ready and error under m_mutex.
 * Strip raises m_consumed when it moves on to a later group, which frees slots, and waits for its
 * own group to appear. Both directions share the condition variable m_changed, so a change wakes
 * all waiters and each tests its own condition.
 */
#include "TiffStripPrefetch.h"

#include "ImageFile.h"
#include "TiffSupport.h"

#include <algorithm>
#include <new>

namespace imagefiles
{
namespace
{
// The decoded strips waiting for the reader stay within this.
const std::size_t AHEAD_BYTES = std::size_t{8} << 20;
const unsigned SLOTS_PER_THREAD = 2;
const std::size_t GROUP_BYTES = 256 * 1024;
// A few threads inflate faster than the filter takes the rows.
const unsigned MOST_THREADS = 4;

// Rounds down: strips of 100,000 bytes go two to a group, and a strip larger than GROUP_BYTES
// makes a group of its own. A size of zero counts as one byte, to avoid dividing by zero.
std::uint32_t GroupStrips(std::size_t strip_bytes)
{
    return static_cast<std::uint32_t>(std::max<std::size_t>(1, GROUP_BYTES / std::max<std::size_t>(strip_bytes, 1)));
}
}

// Strips of 2 MiB make groups of one, and 8 MiB / (2 slots * 2 MiB) lets two threads fit. At 3 MiB
// only one fits, and a single thread gives 0.
unsigned TiffStripPrefetch::Threads(std::size_t strip_bytes, std::uint32_t strip_count, unsigned wanted)
{
    const std::size_t group_bytes = strip_bytes * GroupStrips(strip_bytes);
    const std::size_t groups = (strip_count + GroupStrips(strip_bytes) - 1) / GroupStrips(strip_bytes);
    const std::size_t fitting = AHEAD_BYTES / (SLOTS_PER_THREAD * std::max<std::size_t>(group_bytes, 1));
    const std::size_t threads = std::min<std::size_t>({wanted, MOST_THREADS, fitting, groups});
    return threads >= 2 ? static_cast<unsigned>(threads) : 0;
}

TiffStripPrefetch::TiffStripPrefetch(const std::string& path, unsigned page, std::uint32_t strip_count,
                                     std::size_t strip_bytes, unsigned threads)
    : m_path(path), m_page(page), m_strip_count(strip_count), m_strip_bytes(strip_bytes),
      m_group_strips(GroupStrips(strip_bytes)), m_group_count((strip_count + m_group_strips - 1) / m_group_strips),
      m_thread_count(threads),
      m_slots(static_cast<std::size_t>(threads) * SLOTS_PER_THREAD)
{
    try
    {
        for (unsigned t = 0; t < threads; ++t)
            m_threads.emplace_back([this, t]() { Decode(t); });
    }
    catch (...)
    {
        // The destructor does not run for an object whose constructor throws, and destroying a
        // joinable std::thread ends the process, so the threads already started are joined here.
        Stop();
        throw;
    }
}

TiffStripPrefetch::~TiffStripPrefetch()
{
    Stop();
}

void TiffStripPrefetch::Stop()
{
    {
        // Without the lock, a worker that has just tested m_stop but is not yet asleep could miss
        // the wakeup, and the join would hang.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    for (std::thread& thread : m_threads)
        if (thread.joinable())
            thread.join();
}

const unsigned char* TiffStripPrefetch::Strip(std::uint32_t strip)
{
    const std::uint32_t group = strip / m_group_strips;
    Slot& slot = m_slots[group % m_slots.size()];
    std::unique_lock<std::mutex> lock(m_mutex);
    // The groups before this one are done with: their slots may be refilled.
    if (group > m_consumed)
    {
        m_consumed = group;
        m_changed.notify_all();
    }
    // ready stays true once set, so the group number is what tells this round's bytes from those
    // of an earlier round.
    m_changed.wait(lock, [&]() { return slot.ready && slot.group == group; });
    if (!slot.error.empty())
        throw ImageFileError("the file is truncated or corrupt: " + slot.error);
    // The pointer is used after the lock is gone: no worker refills this slot until a later call
    // raises m_consumed past group.
    return slot.bytes.data() + static_cast<std::size_t>(strip - group * m_group_strips) * m_strip_bytes;
}

void TiffStripPrefetch::Decode(unsigned thread)
{
    TiffMessages messages;
    TiffPtr tiff;
    try
    {
        tiff = OpenTiff(m_path, "rm", messages);
    }
    catch (const std::bad_alloc&)
    {
        messages.first_error = "not enough memory";
    }
    const bool opened = tiff && TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(m_page));
    for (std::uint32_t group = thread; group < m_group_count; group += m_thread_count)
    {
        Slot& slot = m_slots[group % m_slots.size()];
        {
            // With two threads there are four slots, so group 4 waits until m_consumed is 1 and
            // group 0 is finished with.
            std::unique_lock<std::mutex> lock(m_mutex);
            // The slot's last group must be done with before it is refilled.
            m_changed.wait(lock, [&]() { return m_stop || group < m_consumed + m_slots.size(); });
            if (m_stop)
                return;
        }
        std::string error;
        try
        {
            const std::uint32_t first = group * m_group_strips;
            const std::uint32_t end = std::min(m_strip_count, first + m_group_strips);
            // The last group may be short: 10 strips in groups of 4 end with strips 8 and 9.
            // Zeroing clears the slot's previous bytes, so a strip that decodes short ends in
            // zeros.
            slot.bytes.assign(static_cast<std::size_t>(end - first) * m_strip_bytes, 0);
            if (!opened)
                error = messages.Reason("the file cannot be opened again");
            for (std::uint32_t strip = first; strip < end && error.empty(); ++strip)
                if (TIFFReadEncodedStrip(tiff.get(), strip, slot.bytes.data() + (strip - first) * m_strip_bytes,
                                         static_cast<tmsize_t>(m_strip_bytes)) < 0)
                    error = messages.Reason("a strip is unreadable");
        }
        catch (const std::bad_alloc&)
        {
            // The failure is stored in the slot, so Strip throws it on the reader's thread instead
            // of waiting for a group that never comes.
            error = "not enough memory";
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            slot.group = group;
            slot.ready = true;
            slot.error = error;
        }
        m_changed.notify_all();
    }
}
}
