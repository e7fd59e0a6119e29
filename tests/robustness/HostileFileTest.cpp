// Files whose few header bytes claim a huge image, or whose TIFF strip table
// points far past the file: each is refused before anything of that size is
// allocated, with a message that names the file and the size.
#include "HostTestSupport.h"
#include "ImageFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

using hosttest::TemporaryFolder;
using ::testing::HasSubstr;

namespace
{
using Bytes = std::string;

void PutBigEndian32(Bytes& bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<char>(value >> shift));
}

void PutLittleEndian(Bytes& bytes, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<char>(value >> (8 * i)));
}

void PutPngChunk(Bytes& png, const char type[4], const Bytes& data)
{
    PutBigEndian32(png, static_cast<std::uint32_t>(data.size()));
    const Bytes body = std::string(type, 4) + data;
    png += body;
    PutBigEndian32(png, static_cast<std::uint32_t>(
                            crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A well-formed header of an 8-bit grey PNG of the size, then no pixels.
Bytes PngClaiming(std::uint32_t width, std::uint32_t height)
{
    Bytes png = "\x89PNG\r\n\x1a\n";
    Bytes header;
    PutBigEndian32(header, width);
    PutBigEndian32(header, height);
    header += std::string("\x08\x00\x00\x00\x00", 5); // depth 8, grey, deflate, no filter method, no interlace
    PutPngChunk(png, "IHDR", header);
    PutPngChunk(png, "IDAT", "");
    PutPngChunk(png, "IEND", "");
    return png;
}

struct TiffEntry
{
    std::uint16_t tag, type;
    std::uint32_t value;
};
const std::uint16_t SHORT = 3;
const std::uint16_t LONG = 4;

// A little-endian 8-bit grey TIFF of one strip, or one tile of the whole
// image, at the given place.
Bytes TiffClaiming(std::uint32_t width, std::uint32_t height, std::uint32_t strip_offset, std::uint32_t strip_bytes,
                   bool tiled = false)
{
    std::vector<TiffEntry> entries = {{256, LONG, width}, {257, LONG, height}, {258, SHORT, 8}, {259, SHORT, 1},
                                      {262, SHORT, 1}};
    if (tiled)
        entries.insert(entries.end(), {{277, SHORT, 1}, {322, LONG, width}, {323, LONG, height},
                                       {324, LONG, strip_offset}, {325, LONG, strip_bytes}});
    else
        entries.insert(entries.end(), {{273, LONG, strip_offset}, {277, SHORT, 1}, {278, LONG, height},
                                       {279, LONG, strip_bytes}});
    Bytes tiff = "II";
    PutLittleEndian(tiff, 42, 2);
    PutLittleEndian(tiff, 8, 4);
    PutLittleEndian(tiff, static_cast<std::uint32_t>(entries.size()), 2);
    for (const TiffEntry& entry : entries)
    {
        PutLittleEndian(tiff, entry.tag, 2);
        PutLittleEndian(tiff, entry.type, 2);
        PutLittleEndian(tiff, 1, 4);
        PutLittleEndian(tiff, entry.value, entry.type == SHORT ? 2 : 4);
        if (entry.type == SHORT)
            PutLittleEndian(tiff, 0, 2);
    }
    PutLittleEndian(tiff, 0, 4);
    tiff += std::string(64, '\x80');
    return tiff;
}

// A real baseline JPEG whose frame header is made to claim the size.
Bytes JpegClaiming(const TemporaryFolder& folder, std::uint16_t width, std::uint16_t height)
{
    const std::string path = folder.File("small.jpg");
    const imagefiles::BitmapPtr page = hosttest::PatternBitmap(16, 16, FORMAT_GRAY, 300);
    imagefiles::SaveImageFile(path, {page.get()}, imagefiles::SaveOptions{});
    Bytes jpeg = hosttest::ReadFileText(path);
    const std::size_t frame = jpeg.find("\xFF\xC0");
    if (frame == std::string::npos)
        return Bytes();
    jpeg[frame + 5] = static_cast<char>(height >> 8);
    jpeg[frame + 6] = static_cast<char>(height);
    jpeg[frame + 7] = static_cast<char>(width >> 8);
    jpeg[frame + 8] = static_cast<char>(width);
    return jpeg;
}

struct Bomb
{
    const char* name;
    Bytes bytes;
    std::uint32_t max_megapixels;
    std::vector<std::string> reasons;
};

std::vector<Bomb> Bombs(const TemporaryFolder& folder)
{
    return {
        {"huge.png", PngClaiming(100000, 100000), imagefiles::DEFAULT_MAX_MEGAPIXELS,
         {"100000 x 100000 pixels", "10000.0 megapixels", "limit of 2000 megapixels"}},
        {"huge.tif", TiffClaiming(100000, 100000, 8, 64), imagefiles::DEFAULT_MAX_MEGAPIXELS,
         {"100000 x 100000 pixels", "limit of 2000 megapixels"}},
        {"huge.jpg", JpegClaiming(folder, 60000, 60000), imagefiles::DEFAULT_MAX_MEGAPIXELS,
         {"60000 x 60000 pixels", "3600.0 megapixels"}},
        // Within the 2 GiB of a record, so only the limit refuses it.
        {"large.png", PngClaiming(20000, 20000), 100, {"20000 x 20000 pixels", "limit of 100 megapixels"}},
        // 100 megapixels are allowed; the strip lies 3 GB into a file of 200
        // bytes (libtiff cuts a single uncompressed strip into rows).
        {"strip-beyond.tif", TiffClaiming(10000, 10000, 3000000000u, 100000000u), imagefiles::DEFAULT_MAX_MEGAPIXELS,
         {"strip 1 of ", "at 3000000000", "past the end of the file"}},
        {"tile-beyond.tif", TiffClaiming(4096, 4096, 3000000000u, 16777216u, true), imagefiles::DEFAULT_MAX_MEGAPIXELS,
         {"tile 1 of 1 (16777216 bytes at 3000000000) lies past the end of the file"}},
    };
}

TEST(HostileFile, HugeClaimsAreRefusedNamingTheFileAndTheSize)
{
    TemporaryFolder folder;
    for (const Bomb& bomb : Bombs(folder))
    {
        SCOPED_TRACE(bomb.name);
        ASSERT_FALSE(bomb.bytes.empty());
        const std::string path = folder.File(bomb.name);
        hosttest::WriteFileText(path, bomb.bytes);
        imagefiles::LoadOptions options;
        options.max_megapixels = bomb.max_megapixels;
        try
        {
            imagefiles::LoadImageFile(path, options);
            ADD_FAILURE() << "loaded";
        }
        catch (const imagefiles::ImageFileError& error)
        {
            EXPECT_THAT(error.what(), HasSubstr("cannot load '" + path + "'"));
            for (const std::string& reason : bomb.reasons)
                EXPECT_THAT(error.what(), HasSubstr(reason));
        }
    }
}

// The tool's option sets the limit: the same file is refused below its size
// and read (as far as it goes) above it.
TEST(HostileFile, DescreenToolTakesTheLimitFromItsOption)
{
    TemporaryFolder folder;
    const std::string input = folder.File("claims-400-megapixels.png");
    hosttest::WriteFileText(input, PngClaiming(20000, 20000));
    const hosttest::ProcessResult refused =
        hosttest::RunProcess({DESCREEN_PROGRAM, "-q", "--max-megapixels", "399", input, "-o", folder.File("out.png")});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_THAT(refused.standard_error, HasSubstr("cannot load '" + input + "'"));
    EXPECT_THAT(refused.standard_error, HasSubstr("20000 x 20000 pixels (400.0 megapixels), more than the limit of 399"));
    const hosttest::ProcessResult allowed =
        hosttest::RunProcess({DESCREEN_PROGRAM, "-q", "--max-megapixels", "400", input, "-o", folder.File("out.png")});
    EXPECT_EQ(allowed.exit_status, 1);
    EXPECT_THAT(allowed.standard_error, Not(HasSubstr("limit of")));
    // The built-in script of --plugin loads with the same limit.
    const hosttest::ProcessResult scripted = hosttest::RunProcess({DESCREEN_PROGRAM, "-q", "--plugin",
        ZET_DESCREEN_PLUGIN_FILE, "--max-megapixels", "399", input, "-o", folder.File("out.png")});
    EXPECT_EQ(scripted.exit_status, 1);
    EXPECT_THAT(scripted.standard_error, HasSubstr("20000 x 20000 pixels (400.0 megapixels), more than the limit of 399"));
    EXPECT_EQ(hosttest::RunProcess({DESCREEN_PROGRAM, "--max-megapixels", "0", input}).exit_status, 2);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"claims-400-megapixels.png"});
}
}
