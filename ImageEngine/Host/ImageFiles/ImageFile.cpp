/*
 * Loads and saves whole images and holds the format-independent half of the page readers. A load
 * detects the format from the file's first bytes, opens that format's reader, settles the
 * resolution, allocates the bitmap and reads all rows into it. A save takes the format from the
 * extension instead, and commits a temporary file once the codec has filled it. PageReader and
 * PageRowSource check the row range here before they hand over to the format's own override. Inner
 * code throws bare texts, and the wrappers here put the file's name before them.
 */
#include "ImageFile.h"

#include "BitmapAllocation.h"
#include "Codecs.h"
#include "StdioFile.h"
#include "TemporaryOutput.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace imagefiles
{
namespace
{
// The format from the first bytes of the file, whatever its name says.
FileFormat DetectFormat(const std::string& path)
{
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file)
        throw ImageFileError(std::strerror(errno));
    unsigned char head[4] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, file.get());
    // A short read alone is no error, since the file may just be tiny; ferror tells a failing
    // device from an early end.
    if (std::ferror(file.get()))
        throw ImageFileError(std::strerror(errno));
    // TIFF's number 42 follows the byte order mark, low byte first after "II" and high byte first
    // after "MM". BigTIFF has 43 there and falls through to the error.
    if (got == sizeof head && ((head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) ||
                               (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42)))
        return FileFormat::Tiff;
    if (got == sizeof head && head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G')
        return FileFormat::Png;
    // Three bytes decide a JPEG, so a file of just three gets this far; the other two formats need
    // all four.
    if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        return FileFormat::Jpeg;
    if (got == 0)
        throw ImageFileError("the file is empty");
    throw ImageFileError("not a TIFF, PNG or JPEG file");
}

std::unique_ptr<PageReader> OpenByFormat(FileFormat format, const std::string& path, const LoadOptions& options)
{
    // Pages count from 0 in the options and from 1 in the message: page 2 here is reported as page
    // 3.
    if (format != FileFormat::Tiff && options.page != 0)
        throw ImageFileError(std::string("a ") + FormatName(format) + " file has one page only; there is no page " +
                             std::to_string(options.page + 1));
    switch (format)
    {
    case FileFormat::Tiff:
        return OpenTiffReader(path, options);
    case FileFormat::Png:
        return OpenPngReader(path, options);
    case FileFormat::Jpeg:
        break;
    }
    return OpenJpegReader(path, options);
}

std::string LowerCase(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 become where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
}

const char* FormatName(FileFormat format)
{
    switch (format)
    {
    case FileFormat::Tiff:
        return "TIFF";
    case FileFormat::Png:
        return "PNG";
    case FileFormat::Jpeg:
        break;
    }
    return "JPEG";
}

FileFormat FormatFromExtension(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: "scans.tif/page" has no extension and is
    // refused.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    {
        const std::string extension = LowerCase(path.substr(dot + 1));
        if (extension == "tif" || extension == "tiff")
            return FileFormat::Tiff;
        if (extension == "png")
            return FileFormat::Png;
        if (extension == "jpg" || extension == "jpeg")
            return FileFormat::Jpeg;
    }
    throw ImageFileError("cannot save '" + path + "': the name must end in .tif, .tiff, .png, .jpg or .jpeg", path);
}

std::unique_ptr<PageReader> OpenPageReader(const std::string& path, const LoadOptions& options)
{
    std::unique_ptr<PageReader> reader =
        WithFileName("load", path, [&] { return OpenByFormat(DetectFormat(path), path, options); });
    // The file's resolution unless the options replace it; the default, with
    // a warning, when the file gives none.
    reader->m_path = path;
    PageHeader& header = reader->m_header;
    // Noted before the options or the default overwrite the header's value. With 200 dpi in the
    // file and 600 in the options the header ends at 600 and this flag stays true; with 0 in both
    // it ends at 300 with a warning.
    reader->m_resolution_from_file = header.resolution != 0;
    if (options.resolution != 0)
        header.resolution = options.resolution;
    else if (!reader->m_resolution_from_file)
    {
        header.resolution = DEFAULT_RESOLUTION;
        reader->m_warnings.push_back("the file gives no resolution; " + std::to_string(DEFAULT_RESOLUTION) +
                                     " dpi assumed");
    }
    return reader;
}

LoadedImage LoadImageFile(const std::string& path, const LoadOptions& options)
{
    std::unique_ptr<PageReader> reader = OpenPageReader(path, options);
    const PageHeader& header = reader->Header();
    LoadedImage image;
    image.format = reader->Format();
    image.page_count = reader->PageCount();
    image.resolution_from_file = reader->ResolutionFromFile();
    image.icc_profile = reader->Profile();
    image.warnings = reader->Warnings();
    image.bitmap = WithFileName("load", path, [&] {
        return AllocateBitmap(header.width, header.height, header.format, header.resolution);
    });
    // ReadRows and Finish put the file's name before their own errors, so wrapping them again
    // would name it twice.
    reader->ReadRows(image.bitmap->pixels, image.bitmap->stride, header.height);
    reader->Finish();
    return image;
}

void PageReader::ReadRows(unsigned char* rows, std::size_t stride, std::uint32_t count)
{
    WithFileName("load", m_path, [&] {
        // Written as a subtraction because m_rows_read + count could wrap. At height 100 with 90
        // rows read, a count of 11 is refused.
        if (count > m_header.height - m_rows_read)
            throw ImageFileError("rows past the end of the page were asked for");
        ReadMoreRows(rows, stride, count);
    });
    // Moves only after a successful read; a throw leaves the count where it was.
    m_rows_read += count;
}

void PageReader::Finish()
{
    WithFileName("load", m_path, [&] { ReadEnd(); });
}

std::unique_ptr<PageRowSource> PageReader::OpenRowSource() const
{
    std::unique_ptr<PageRowSource> source = WithFileName("load", m_path, [&] {
        // A reader sets this to 0 when it cannot decode from the middle of the page, and
        // OpenSource is then not called.
        if (m_random_access_rows == 0)
            throw ImageFileError("the page can only be read from the top");
        return OpenSource();
    });
    // ReadRowsAt needs both values for its range check and messages, so they are set here for the
    // sources of every format.
    source->m_path = m_path;
    source->m_height = m_header.height;
    return source;
}

void PageRowSource::ReadRowsAt(std::uint32_t first, std::uint32_t count, unsigned char* rows, std::size_t stride)
{
    WithFileName("load", m_path, [&] {
        // The first test keeps the subtraction in the second from wrapping. At height 100, first
        // 90 with count 20 is refused, as only 10 rows are left.
        if (first > m_height || count > m_height - first)
            throw ImageFileError("rows past the end of the page were asked for");
        ReadAt(first, count, rows, stride);
    });
}

std::string WithWriteFailure(const std::string& text, int error)
{
    // Any other error number leaves the text as it is, since errno may hold a value that has
    // nothing to do with the failure.
    if (error != ENOSPC && error != EFBIG && error != EIO)
        return text;
    const std::string reason = std::strerror(error);
    // A codec's text that already holds the reason does not get it twice.
    return text.find(reason) == std::string::npos ? text + " (" + reason + ")" : text;
}

void CheckPageCount(FileFormat format, std::size_t page_count)
{
    if (page_count == 0)
        throw ImageFileError("no image to save");
    if (format != FileFormat::Tiff && page_count > 1)
        throw ImageFileError(std::string("a ") + FormatName(format) + " file holds one page only, not " +
                             std::to_string(page_count));
}

void SaveImageFile(const std::string& path, const std::vector<const BitmapData*>& pages,
                   const SaveOptions& options)
{
    const FileFormat format = FormatFromExtension(path);
    WithWriteFailureNamed(path, [&] {
        CheckPageCount(format, pages.size());
        // Checked before the temporary file is made, so a bad page costs no file work.
        for (const BitmapData* page : pages)
            if (!page || !page->pixels)
                throw ImageFileError("the image was deleted");
        TemporaryOutput output(path);
        const OutputFile file{output.Path(), path};
        // CheckPageCount has refused an empty list, and more than one page for PNG and JPEG, so
        // front() exists there and is the whole job.
        switch (format)
        {
        case FileFormat::Tiff:
            SaveTiff(file, pages, options);
            break;
        case FileFormat::Png:
            SavePng(file, *pages.front(), options);
            break;
        case FileFormat::Jpeg:
            SaveJpeg(file, *pages.front(), options);
            break;
        }
        // The last chance to stop: a throw here leaves the temporary file uncommitted and the
        // target as it was.
        StopIfInterrupted(options);
        output.Commit();
    });
}
}
