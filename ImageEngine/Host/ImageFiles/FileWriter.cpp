/*
 * Saves one file piece by piece. The constructor picks an encoder from the target's extension and
 * points it at a temporary file; each page then runs StartPage, Encode and Write for its pieces,
 * and EndPage. Commit closes the encoder and only then commits the temporary file. Encoder errors
 * raised while saving carry the target's name, not the temporary file's.
 */
#include "Codecs.h"
#include "RowStreams.h"
#include "TemporaryOutput.h"

#include <string>

namespace imagefiles
{
namespace
{
std::unique_ptr<PageEncoder> CreateEncoder(FileFormat format, const OutputFile& file, unsigned page_count,
                                           const SaveOptions& options)
{
    switch (format)
    {
    case FileFormat::Tiff:
        return CreateTiffEncoder(file, options, page_count);
    case FileFormat::Png:
        return CreatePngEncoder(file, options);
    case FileFormat::Jpeg:
        break;
    }
    return CreateJpegEncoder(file, options);
}
}

FileWriter::FileWriter(const std::string& target, unsigned page_count, const SaveOptions& options)
    : m_target(target), m_options(options)
{
    // Runs outside WithFileName because its error already says "cannot save" and names the path.
    const FileFormat format = FormatFromExtension(target);
    WithFileName("save", m_target, [&] {
        CheckPageCount(format, page_count);
        m_output.reset(new TemporaryOutput(target));
        m_encoder = CreateEncoder(format, OutputFile{m_output->Path(), target}, page_count, options);
    });
}

FileWriter::~FileWriter() = default;

void FileWriter::StartPage(const PageHeader& header)
{
    WithWriteFailureNamed(m_target, [&] { m_encoder->StartPage(header, m_page); });
    m_output->Reserve(m_encoder->KnownPageBytes());
}

std::uint32_t FileWriter::PieceRows() const
{
    return m_encoder->PieceRows();
}

void FileWriter::Encode(const unsigned char* rows, std::size_t stride, EncodedPiece& piece) const
{
    WithWriteFailureNamed(m_target, [&] { m_encoder->Encode(rows, stride, piece); });
}

void FileWriter::Write(EncodedPiece& piece)
{
    WithWriteFailureNamed(m_target, [&] { m_encoder->Write(piece); });
    m_output->StartWriteBack();
}

void FileWriter::EndPage()
{
    WithWriteFailureNamed(m_target, [&] { m_encoder->EndPage(); });
    // Reached only when the encoder ended the page without an error, so the next StartPage gets
    // the following index.
    ++m_page;
}

void FileWriter::Commit()
{
    WithWriteFailureNamed(m_target, [&] {
        // Closed first, so that the file is finished before it is committed. An interrupt noticed
        // here still leaves without the commit.
        m_encoder->Close();
        StopIfInterrupted(m_options);
        m_output->Commit();
    });
}
}
