// Image files read and written a few rows at a time, so that a pipeline's
// memory does not grow with the image: a reader hands out a page's rows from
// the top, a writer takes them back in the same order. They decode and encode
// exactly as LoadImageFile and SaveImageFile do (those are built on them), so
// rows that go through either come out the same.
//
// A writer encodes in two steps: Encode turns a piece of rows into bytes and
// may run on several threads at once (each TIFF strip and each PNG piece is
// independent), Write puts the pieces into the file in row order on one.
#ifndef HOST_IMAGE_FILES_ROW_STREAMS_H
#define HOST_IMAGE_FILES_ROW_STREAMS_H

#include "ImageFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace imagefiles
{
class TemporaryOutput;
class PageRowSource;

struct PageHeader
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelFormat format = FORMAT_GRAY; // 8-bit grey or 24-bit RGB
    std::uint32_t resolution = 0;     // dpi, after LoadOptions::resolution and the default
};

// One page of a file, read row by row from the top.
class PageReader
{
public:
    virtual ~PageReader() = default;

    const PageHeader& Header() const { return m_header; }
    FileFormat Format() const { return m_format; }
    unsigned PageCount() const { return m_page_count; }
    const IccProfile& Profile() const { return m_profile; }
    // Conversions that lose information, as LoadedImage::warnings.
    const std::vector<std::string>& Warnings() const { return m_warnings; }
    // The TIFF page's compression where a writer can keep it; Deflate otherwise.
    TiffCompression Compression() const { return m_compression; }
    // Why the format makes the decoder hold the whole page (an interlaced PNG,
    // a progressive JPEG, a TIFF page in a single strip); empty when it does not.
    const std::string& WholePageReason() const { return m_whole_page_reason; }
    bool ResolutionFromFile() const { return m_resolution_from_file; }

    // The next count rows, stride bytes apart. Throws ImageFileError (the
    // file is cut short or corrupt) or ImageFileInterrupted.
    void ReadRows(unsigned char* rows, std::size_t stride, std::uint32_t count);
    // Reads what follows the last row; a file cut short fails here too.
    void Finish();

    // Where the format lets several threads read the page at once, each from
    // a source of its own and in any order: the rows a source decodes in one
    // go (a TIFF strip). 0 where the rows come only in order from the top.
    std::uint32_t RandomAccessRows() const { return m_random_access_rows; }
    // One more such source, for one thread; only where RandomAccessRows is not 0.
    std::unique_ptr<PageRowSource> OpenRowSource() const;

protected:
    friend std::unique_ptr<PageReader> OpenPageReader(const std::string& path, const LoadOptions& options);

    virtual void ReadMoreRows(unsigned char* rows, std::size_t stride, std::uint32_t count) = 0;
    virtual void ReadEnd() {}
    virtual std::unique_ptr<PageRowSource> OpenSource() const { return nullptr; }

    std::string m_path;
    std::uint32_t m_rows_read = 0; // by ReadRows, before the rows being read
    PageHeader m_header;
    FileFormat m_format = FileFormat::Tiff;
    unsigned m_page_count = 1;
    IccProfile m_profile;
    std::vector<std::string> m_warnings;
    TiffCompression m_compression = TiffCompression::Deflate;
    std::string m_whole_page_reason;
    bool m_resolution_from_file = false;
    std::uint32_t m_random_access_rows = 0;
};

// Rows of a page read in any order, on one thread at a time.
class PageRowSource
{
public:
    virtual ~PageRowSource() = default;
    // Rows first ... first + count - 1, stride bytes apart; throws as
    // PageReader::ReadRows does.
    void ReadRowsAt(std::uint32_t first, std::uint32_t count, unsigned char* rows, std::size_t stride);

protected:
    virtual void ReadAt(std::uint32_t first, std::uint32_t count, unsigned char* rows, std::size_t stride) = 0;

private:
    friend class PageReader;
    std::string m_path;
    std::uint32_t m_height = 0;
};

// Opens the page of the file and reads its header; no pixel buffer exists
// yet, so a check of the image size belongs right after this. Errors name
// the file as LoadImageFile's do.
std::unique_ptr<PageReader> OpenPageReader(const std::string& path, const LoadOptions& options);

// Rows first … first + count - 1 of a page, encoded.
struct EncodedPiece
{
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::vector<unsigned char> bytes;
    std::vector<std::size_t> part_ends; // where each TIFF strip ends in bytes
    std::uint32_t check = 1;            // the PNG piece's Adler-32
    // Encoders that code on one thread take the rows as they are at Write:
    // then the rows given to Encode must stay until the piece is written.
    const unsigned char* rows = nullptr;
    std::size_t stride = 0;
};

// The per-format encoder behind a FileWriter.
class PageEncoder
{
public:
    virtual ~PageEncoder() = default;
    virtual void StartPage(const PageHeader& header, unsigned index) = 0;
    // Pieces start at multiples of this many rows of the page.
    virtual std::uint32_t PieceRows() const = 0;
    // The bytes the page's pixels take in the file where they are known
    // before any is coded (uncompressed strips); 0 otherwise.
    virtual std::uint64_t KnownPageBytes() const { return 0; }
    // Safe to call for several pieces at once.
    virtual void Encode(const unsigned char* rows, std::size_t stride, EncodedPiece& piece) const = 0;
    virtual void Write(EncodedPiece& piece) = 0;
    virtual void EndPage() = 0;
    virtual void Close() = 0;
};

// A file written page by page into a temporary file beside the target,
// renamed onto it by Commit. Destroyed before that, it leaves nothing.
// The format comes from the target's extension; pages are 8-bit grey or RGB.
class FileWriter
{
public:
    FileWriter(const std::string& target, unsigned page_count, const SaveOptions& options);
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    void StartPage(const PageHeader& header);
    std::uint32_t PieceRows() const;
    void Encode(const unsigned char* rows, std::size_t stride, EncodedPiece& piece) const;
    void Write(EncodedPiece& piece);
    void EndPage();
    void Commit();

private:
    std::string m_target;
    SaveOptions m_options;
    std::unique_ptr<TemporaryOutput> m_output;
    std::unique_ptr<PageEncoder> m_encoder;
    unsigned m_page = 0;
};
}

#endif
