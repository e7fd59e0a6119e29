/*
 * Runs the descreening jobs on a set of threads and reports on them as they go. The calling thread
 * and any extra workers draw job indices from one atomic counter, and each job's stream events
 * become calls on a single RunDisplay, whose mutex keeps the texts and the progress counts
 * consistent. A failed file is counted and the rest go on, while an interruption sets a shared
 * flag that stops further jobs from being started. Interrupt handlers are installed before the
 * first worker starts and removed after the last has joined; only then is the exit status chosen,
 * with interruption taking precedence over failures.
 */
#include "FileDescreening.h"

#include "DefaultCallBack.h"
#include "FileStream.h"
#include "ImageFile.h"
#include "Interrupts.h"
#include "ScriptHost.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <vector>

namespace descreen
{
namespace
{
const char COMMAND_NAME[] = "Descreen";
#ifdef __GLIBC__
const int MALLOC_ARENAS = 2;
#endif

// Standard error is shared by the files that run at once: each text goes out
// whole. With several files at once, progress is one line for all of them.
class RunDisplay
{
public:
    RunDisplay(std::size_t file_count, bool several_at_once, bool quiet)
        : m_display(isatty(STDERR_FILENO) == 1), m_file_percent(file_count, 0), m_several_at_once(several_at_once),
          m_quiet(quiet)
    {
    }

    void Progress(std::size_t file, const std::string& label, int percent)
    {
        // Read without the lock, since m_quiet does not change after construction.
        if (m_quiet)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_several_at_once)
        {
            Write(m_display.Render(std::string(COMMAND_NAME) + ":%" + std::to_string(percent), label));
            return;
        }
        // Keeps the latest percentage of each file and shows their mean, rounded down: with two
        // files at 37 and 0 the line says 18.
        m_file_percent[file] = percent;
        int total = 0;
        for (int file_percent : m_file_percent)
            total += file_percent;
        const int overall = static_cast<int>(total / static_cast<long>(m_file_percent.size()));
        // Rows of one file often leave the mean unchanged, so the line is redrawn only when the
        // number moves. The initial -1 lets a first 0 through.
        if (overall == m_shown_percent)
            return;
        m_shown_percent = overall;
        const std::string files_label =
            "[" + std::to_string(m_files_done) + "/" + std::to_string(m_file_percent.size()) + " files done]";
        Write(m_display.Render(std::string(COMMAND_NAME) + ":%" + std::to_string(overall), files_label));
    }

    // outcome is "OK", "FALSE" or "FAIL - reason"; failures show even when quiet.
    void Status(const std::string& label, const std::string& outcome)
    {
        if (m_quiet && outcome.compare(0, 4, "FAIL") != 0)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        Write(m_display.Render(std::string(COMMAND_NAME) + ":" + outcome, label));
    }

    // Called for failed files too: without the 100 a failure would hold the mean below 100 for the
    // rest of the run. It draws nothing itself, so the new count appears with the next progress
    // line.
    void FileDone(std::size_t file)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_file_percent[file] = 100;
        ++m_files_done;
    }

    void Output(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }

    void Error(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Write(m_display.Render(text, std::string()));
    }

private:
    // Takes no lock: the callers already hold m_mutex, which is not recursive, so locking here
    // again would deadlock.
    static void Write(const std::string& text)
    {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }

    std::mutex m_mutex;
    host::StatusDisplay m_display;
    // One slot per job, indexed by its place in the job list, from 0 to 100.
    std::vector<int> m_file_percent;
    std::size_t m_files_done = 0;
    int m_shown_percent = -1;
    bool m_several_at_once;
    bool m_quiet;
};

// Holds references, so it must not outlive the job list, the settings or the display; all three
// last until DescreenFiles has joined its workers.
struct FileContext
{
    const Job& job;
    std::size_t index;
    std::string label;
    const FileRunSettings& settings;
    RunDisplay& display;
};

// Pages count from 0 here and from 1 in the text. The first page carries the bare file label even
// in a longer file: a.tif, then "a.tif page 2/3".
std::string PageLabel(const FileContext& file, unsigned page, unsigned page_count)
{
    return page == 0 ? file.label
                     : file.label + " page " + std::to_string(page + 1) + "/" + std::to_string(page_count);
}

std::string OutcomeText(const BandResult& outcome)
{
    switch (outcome.outcome)
    {
    case BandOutcome::Completed:
        return "OK";
    case BandOutcome::Cancelled:
        return "FALSE";
    case BandOutcome::Failed:
        break;
    }
    return "FAIL - " + outcome.reason;
}

// The file's pages through the stream, shown as the host's CallBack shows
// a command's progress and outcome.
void DescreenFile(const FileContext& file)
{
    // A copy, because the settings are shared by all workers and the interrupt check is set per
    // call.
    FileStreamSettings stream = file.settings.file;
    stream.stop_requested = host::InterruptRequested;
    FileStreamEvents events;
    events.warning = [&](const std::string& warning) {
        file.display.Error("warning: " + file.job.input + ": " + warning);
    };
    // Left empty unless verbose; the stream tests the callback before it calls it.
    if (file.settings.verbose)
        events.whole_page = [&](const std::string& reason) {
            file.display.Error("descreen: " + file.job.input + ": " + reason + ", so the decoder holds the whole page");
        };
    events.progress = [&](unsigned page, unsigned page_count, int percent) {
        // Turns a page's percentage into the file's: halfway through the second of four pages
        // gives (1 * 100 + 50) / 4 = 37.
        file.display.Progress(file.index, PageLabel(file, page, page_count),
                              static_cast<int>((page * 100u + percent) / page_count));
    };
    events.page_done = [&](unsigned page, unsigned page_count, const BandResult& outcome) {
        file.display.Status(PageLabel(file, page, page_count), OutcomeText(outcome));
    };
    DescreenFileStream(file.job.input, file.job.output, stream, events);
}

std::string LabelOf(const std::vector<Job>& jobs, std::size_t index)
{
    if (jobs.size() == 1)
        return jobs[index].input;
    return "[" + std::to_string(index + 1) + "/" + std::to_string(jobs.size()) + "] " + jobs[index].input;
}
}

int DescreenFiles(const std::vector<Job>& jobs, const FileRunSettings& settings)
{
#ifdef __GLIBC__
    // The streaming threads take their buffers from pools and seldom
    // allocate; an allocation arena for each of them would only keep freed
    // memory resident.
    mallopt(M_ARENA_MAX, MALLOC_ARENAS);
#endif
    // No more workers than files and never fewer than one: 8 wanted for 3 files gives 3, and 0
    // gives 1. With no jobs the single worker finds nothing to draw.
    const unsigned workers_wanted = std::max(1u, std::min<unsigned>(settings.jobs, static_cast<unsigned>(jobs.size())));
    RunDisplay display(jobs.size(), workers_wanted > 1, settings.quiet);
    std::atomic<std::size_t> next_job(0);
    std::atomic<std::size_t> failures(0);
    std::atomic<bool> interrupted(false);

    auto work = [&]() {
        // The atomic increment hands each index to exactly one worker. The flag only keeps new
        // files from starting; files already running stop through their own polling of
        // InterruptRequested.
        for (std::size_t index = next_job++; index < jobs.size() && !interrupted; index = next_job++)
        {
            const FileContext file{jobs[index], index, LabelOf(jobs, index), settings, display};
            // An exception that left a thread's function would end the whole process, so failures
            // are turned into counts and messages here.
            try
            {
                DescreenFile(file);
                display.FileDone(index);
                if (!settings.quiet)
                    display.Output(jobs[index].input + " -> " + jobs[index].output + "\n");
            }
            catch (const imagefiles::ImageFileInterrupted&)
            {
                interrupted = true;
            }
            catch (const std::exception& error)
            {
                ++failures;
                display.FileDone(index);
                display.Error(std::string("descreen: ") + error.what());
            }
        }
    };

    host::InstallInterruptHandlers(nullptr);
    std::vector<std::thread> workers;
    // Starts at 1 because the calling thread is a worker too: 3 wanted means two threads besides
    // this one.
    for (unsigned i = 1; i < workers_wanted; ++i)
        workers.emplace_back(work);
    work();
    for (std::thread& worker : workers)
        worker.join();
    host::RemoveInterruptHandlers();

    // Asks the host again as well, for an interrupt that arrived without any file having stopped
    // on it.
    if (interrupted || host::InterruptRequested())
    {
        display.Error(std::string("descreen: ") + host::INTERRUPTED_MESSAGE);
        return host::INTERRUPTED_EXIT_STATUS;
    }
    if (failures > 0)
    {
        display.Error("descreen: " + std::to_string(failures.load()) + " of " + std::to_string(jobs.size()) +
                      " file(s) failed");
        return host::FAILURE_EXIT_STATUS;
    }
    return host::SUCCESS_EXIT_STATUS;
}
}
