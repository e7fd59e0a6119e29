// The common PNG, 8-bit grey or RGB without transparency or interlacing,
// decoded with libspng, which inflates and unfilters it faster than libpng;
// every other PNG, and any file libspng cannot open, goes to libpng.
#include "BitmapAllocation.h"
#include "Codecs.h"
#include "ImageSizeLimit.h"
#include "Resolution.h"
#include "StdioFile.h"

#include <spng.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace imagefiles
{
namespace
{
struct SpngFreer
{
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using SpngPtr = std::unique_ptr<spng_ctx, SpngFreer>;

const std::uint8_t GREY = 0;
const std::uint8_t RGB = 2;
const std::uint8_t PHYS_PER_METRE = 1;

class SpngPageReader : public PageReader
{
public:
    // Expects a context whose header OpenPlainPngReader has already read and accepted. It takes
    // over the file and the context, since rows are decoded from them later.
    SpngPageReader(FilePtr file, SpngPtr context, const spng_ihdr& header, const LoadOptions& options)
        : m_options(options), m_file(std::move(file)), m_context(std::move(context))
    {
        m_format = FileFormat::Png;
        m_header.width = header.width;
        m_header.height = header.height;
        m_header.format = header.color_type == RGB ? FORMAT_RGB : FORMAT_GRAY;
        spng_phys phys;
        // Without a unit of metres the values are only an aspect ratio, and the resolution stays
        // 0.
        if (spng_get_phys(m_context.get(), &phys) == 0 && phys.unit_specifier == PHYS_PER_METRE)
            m_header.resolution = DpiFromPerMetre(phys.ppu_x);
        spng_iccp profile;
        if (spng_get_iccp(m_context.get(), &profile) == 0 && profile.profile_len > 0)
        {
            const auto* bytes = reinterpret_cast<const unsigned char*>(profile.profile);
            m_profile.assign(bytes, bytes + profile.profile_len);
        }
        m_row_bytes = static_cast<std::size_t>(RowBytes(header.width, m_header.format));
        // Starts decoding without a buffer; the rows are then fetched one at a time. SPNG_FMT_PNG
        // keeps the file's own layout, which is already 8-bit grey or RGB, so each row has
        // m_row_bytes bytes.
        Check(spng_decode_image(m_context.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE));
    }

protected:
    void ReadMoreRows(unsigned char* rows, std::size_t stride, std::uint32_t count) override
    {
        for (std::uint32_t i = 0; i < count; ++i)
        {
            StopIfInterrupted(m_options);
            const int status = spng_decode_row(m_context.get(), rows + i * stride, m_row_bytes);
            // The last row reports the end of the image data.
            if (status != 0 && !(status == SPNG_EOI && m_rows_read + i + 1 == m_header.height))
                Check(status);
        }
    }

    // The chunks after the image data, up to the end marker.
    void ReadEnd() override { Check(spng_decode_chunks(m_context.get())); }

private:
    static void Check(int status)
    {
        if (status != 0)
            throw ImageFileError(std::string("the PNG file is truncated or corrupt: ") + spng_strerror(status));
    }

    LoadOptions m_options;
    // Declared before m_context and so destroyed after it: the context never outlives the file it
    // reads from.
    FilePtr m_file;
    SpngPtr m_context;
    std::size_t m_row_bytes = 0;
};
}

std::unique_ptr<PageReader> OpenPlainPngReader(const std::string& path, const LoadOptions& options)
{
    FilePtr file(std::fopen(path.c_str(), "rb"));
    SpngPtr context(spng_ctx_new(0));
    // Null sends the caller on to libpng, which opens the path again and reports the error if it
    // fails too.
    if (!file || !context || spng_set_png_file(context.get(), file.get()) != 0)
        return nullptr;
    spng_ihdr header;
    spng_trns transparency;
    // SPNG_ECHUNKAVAIL says that the file has no transparency chunk. Success means that there is
    // one, and other codes mean an error; both leave the file to libpng, as do palettes, alpha,
    // other depths and interlacing.
    if (spng_get_ihdr(context.get(), &header) != 0 || header.bit_depth != 8 ||
        (header.color_type != GREY && header.color_type != RGB) || header.interlace_method != SPNG_INTERLACE_NONE ||
        spng_get_trns(context.get(), &transparency) != SPNG_ECHUNKAVAIL)
        return nullptr;
    // Before the decoder starts, which reads the image data.
    CheckImageSize(header.width, header.height, options);
    return std::unique_ptr<PageReader>(new SpngPageReader(std::move(file), std::move(context), header, options));
}
}
