#include "FileDescreening.h"

#include "BandedDescreen.h"
#include "DefaultCallBack.h"
#include "ImageFile.h"
#include "Interrupts.h"
#include "RowStreams.h"
#include "ScriptHost.h"
#include "StreamingDescreen.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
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

class Interrupted : public std::exception
{
};

class DescreenFailed : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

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
        if (m_quiet)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_several_at_once)
        {
            Write(m_display.Render(std::string(COMMAND_NAME) + ":%" + std::to_string(percent), label));
            return;
        }
        m_file_percent[file] = percent;
        int total = 0;
        for (int file_percent : m_file_percent)
            total += file_percent;
        const int overall = static_cast<int>(total / static_cast<long>(m_file_percent.size()));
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
    static void Write(const std::string& text)
    {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }

    std::mutex m_mutex;
    host::StatusDisplay m_display;
    std::vector<int> m_file_percent;
    std::size_t m_files_done = 0;
    int m_shown_percent = -1;
    bool m_several_at_once;
    bool m_quiet;
};

struct FileContext
{
    const Job& job;
    std::size_t index;
    std::string label;
    const FileRunSettings& settings;
    RunDisplay& display;
};

std::unique_ptr<imagefiles::PageReader> OpenPage(const FileContext& file, unsigned page)
{
    imagefiles::LoadOptions options;
    options.page = page;
    options.resolution = file.settings.dpi;
    options.interrupted = host::InterruptRequested;
    options.max_megapixels = file.settings.max_megapixels;
    options.decode_threads = file.settings.threads;
    std::unique_ptr<imagefiles::PageReader> reader = imagefiles::OpenPageReader(file.job.input, options);
    for (const std::string& warning : reader->Warnings())
        file.display.Error("warning: " + file.job.input + ": " + warning);
    if (file.settings.verbose && !reader->WholePageReason().empty())
        file.display.Error("descreen: " + file.job.input + ": " + reader->WholePageReason() +
                           ", so the decoder holds the whole page");
    return reader;
}

void DescreenPage(const FileContext& file, imagefiles::PageReader& reader, imagefiles::FileWriter& writer,
                  const std::string& label, unsigned page, unsigned page_count)
{
    StreamSettings stream;
    stream.threads = file.settings.threads;
    stream.stop_requested = host::InterruptRequested;
    stream.progress = [&](int percent) {
        file.display.Progress(file.index, label, static_cast<int>((page * 100u + percent) / page_count));
    };
    stream.method = file.settings.method;
    stream.overlap = OverlapOf(file.settings.method.method);
    writer.StartPage(reader.Header());
    const BandResult outcome = DescreenStream(reader, writer, stream);
    switch (outcome.outcome)
    {
    case BandOutcome::Completed:
        writer.EndPage();
        file.display.Status(label, "OK");
        return;
    case BandOutcome::Cancelled:
        file.display.Status(label, "FALSE");
        throw Interrupted();
    case BandOutcome::Failed:
        break;
    }
    file.display.Status(label, "FAIL - " + outcome.reason);
    throw DescreenFailed("cannot descreen '" + file.job.input + "': " + outcome.reason);
}

imagefiles::SaveOptions OutputOptions(const FileRunSettings& settings, const imagefiles::PageReader& first)
{
    imagefiles::SaveOptions options;
    options.icc_profile = first.Profile();
    options.smallest_file = settings.smallest_files;
    options.interrupted = host::InterruptRequested;
    options.png_level = settings.png_level;
    options.tiff_compression = settings.tiff_compression;
    if (!settings.tiff_compression_given)
        options.tiff_compression = imagefiles::CanWriteTiffCompression(first.Compression())
                                       ? first.Compression()
                                       : imagefiles::TiffCompression::Deflate;
    return options;
}

// Pages are read, descreened and written one after the other, each while
// it streams; the output is renamed into place only when all are written.
void DescreenFile(const FileContext& file)
{
    std::unique_ptr<imagefiles::PageReader> reader = OpenPage(file, 0);
    const unsigned page_count = reader->PageCount();
    imagefiles::FileWriter writer(file.job.output, page_count, OutputOptions(file.settings, *reader));
    for (unsigned page = 0; page < page_count; ++page)
    {
        if (page > 0)
            reader = OpenPage(file, page);
        const std::string label = page == 0 ? file.label
                                            : file.label + " page " + std::to_string(page + 1) + "/" +
                                                  std::to_string(page_count);
        DescreenPage(file, *reader, writer, label, page, page_count);
    }
    writer.Commit();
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
    const unsigned workers_wanted = std::max(1u, std::min<unsigned>(settings.jobs, static_cast<unsigned>(jobs.size())));
    RunDisplay display(jobs.size(), workers_wanted > 1, settings.quiet);
    std::atomic<std::size_t> next_job(0);
    std::atomic<std::size_t> failures(0);
    std::atomic<bool> interrupted(false);

    auto work = [&]() {
        for (std::size_t index = next_job++; index < jobs.size() && !interrupted; index = next_job++)
        {
            const FileContext file{jobs[index], index, LabelOf(jobs, index), settings, display};
            try
            {
                DescreenFile(file);
                display.FileDone(index);
                if (!settings.quiet)
                    display.Output(jobs[index].input + " -> " + jobs[index].output + "\n");
            }
            catch (const Interrupted&)
            {
                interrupted = true;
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
    for (unsigned i = 1; i < workers_wanted; ++i)
        workers.emplace_back(work);
    work();
    for (std::thread& worker : workers)
        worker.join();
    host::RemoveInterruptHandlers();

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
