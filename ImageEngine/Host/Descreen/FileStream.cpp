/*
 * Streams the pages of one input file, in order, through the filter into a single output writer.
 * The first page is opened before the writer is made, because its profile and compression help
 * decide the output options. Each later page gets a fresh reader, while the writer stays the same.
 * A cancelled or failed page leaves by an exception, so control reaches Commit only when every
 * page has completed.
 */
#include "FileStream.h"

#include "RowStreams.h"
#include "StreamingDescreen.h"

#include <memory>

namespace descreen
{
namespace
{
std::unique_ptr<imagefiles::PageReader> OpenPage(const std::string& input, unsigned page,
                                                 const FileStreamSettings& settings, const FileStreamEvents& events,
                                                 StreamedFile& done)
{
    imagefiles::LoadOptions options;
    options.page = page;
    options.resolution = settings.dpi;
    options.interrupted = settings.stop_requested;
    options.max_megapixels = settings.max_megapixels;
    options.decode_threads = settings.threads;
    std::unique_ptr<imagefiles::PageReader> reader = imagefiles::OpenPageReader(input, options);
    for (const std::string& warning : reader->Warnings())
    {
        // Recorded for the returned result even when nobody listens to the event.
        done.warnings.push_back(warning);
        if (events.warning)
            events.warning(warning);
    }
    if (events.whole_page && !reader->WholePageReason().empty())
        events.whole_page(reader->WholePageReason());
    return reader;
}

// The first page decides for the whole output. A compression that was asked for wins; otherwise
// the page's own is kept if the writer can produce it, with Deflate as the fallback.
imagefiles::SaveOptions OutputOptions(const FileStreamSettings& settings, const imagefiles::PageReader& first)
{
    imagefiles::SaveOptions options;
    options.icc_profile = first.Profile();
    options.smallest_file = settings.smallest_files;
    options.interrupted = settings.stop_requested;
    options.png_level = settings.png_level;
    options.tiff_compression = settings.tiff_compression;
    if (!settings.tiff_compression_given)
        options.tiff_compression = imagefiles::CanWriteTiffCompression(first.Compression())
                                       ? first.Compression()
                                       : imagefiles::TiffCompression::Deflate;
    return options;
}

void DescreenPage(const std::string& input, imagefiles::PageReader& reader, imagefiles::FileWriter& writer,
                  const FileStreamSettings& settings, const FileStreamEvents& events, unsigned page,
                  unsigned page_count)
{
    StreamSettings stream;
    stream.threads = settings.threads;
    stream.stop_requested = settings.stop_requested;
    if (events.progress)
        stream.progress = [&](int percent) { events.progress(page, page_count, percent); };
    stream.method = settings.method;
    writer.StartPage(reader.Header());
    const BandResult outcome = DescreenStream(reader, writer, stream);
    // A page is closed only when all of it went through. The outcome is reported before the switch
    // below throws, so listeners hear of cancelled and failed pages too.
    if (outcome.outcome == BandOutcome::Completed)
        writer.EndPage();
    if (events.page_done)
        events.page_done(page, page_count, outcome);
    switch (outcome.outcome)
    {
    case BandOutcome::Completed:
        return;
    case BandOutcome::Cancelled:
        throw imagefiles::ImageFileInterrupted();
    case BandOutcome::Failed:
        break;
    }
    throw FileDescreenFailed(input, outcome.reason);
}
}

StreamedFile DescreenFileStream(const std::string& input, const std::string& output,
                                const FileStreamSettings& settings, const FileStreamEvents& events)
{
    StreamedFile done;
    std::unique_ptr<imagefiles::PageReader> reader = OpenPage(input, 0, settings, events, done);
    done.pages = reader->PageCount();
    imagefiles::FileWriter writer(output, done.pages, OutputOptions(settings, *reader));
    for (unsigned page = 0; page < done.pages; ++page)
    {
        // Page 0 is already open. Assigning the new reader releases the previous page's.
        if (page > 0)
            reader = OpenPage(input, page, settings, events, done);
        DescreenPage(input, *reader, writer, settings, events, page, done.pages);
        // Widened before multiplying: 70000 by 70000 is 4,900,000,000, more than 32 bits hold.
        done.pixels += static_cast<std::uint64_t>(reader->Header().width) * reader->Header().height;
    }
    writer.Commit();
    return done;
}
}
