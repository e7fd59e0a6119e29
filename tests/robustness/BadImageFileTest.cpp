// LoadImageFile on damaged files: each is refused with an ImageFileError
// that names the file, and nothing else leaves the loader.
#include "ImageFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
namespace fs = std::filesystem;

const fs::path CORPUS = FUZZ_LOAD_BITMAP_CORPUS;

std::string ReadAll(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

const std::size_t WHOLE = std::string::npos;

struct BadFile
{
    const char* name;
    // Built from a file of the fuzz corpus.
    const char* corpus_file;
    std::size_t keep_bytes; // from the start; WHOLE keeps the file as it is
    const char* reason;     // a part of the refusal's text
};

const BadFile BAD_FILES[] = {
    {"Empty", "gray8.png", 0, "the file is empty"},
    {"TiffHeaderOnly", "gray8.tif", 8, "cannot load"},
    {"TruncatedTiffStrip", "deflate-gray.tif", 60, "cannot load"},
    {"TruncatedPng", "rgb8-phys.png", 70, "cannot load"},
    {"TruncatedJpeg", "rgb-restarts.jpg", 300, "cannot load"},
    // Its strip of 12.9 GB is now refused by the strip table check, before
    // the 2 GiB limit of a band is reached.
    {"TiffStripBeyond2GiB", "regression-tiff-strip-beyond-2gib", WHOLE, "lies past the end of the file"},
    {"CmykJpeg", "cmyk.jpg", WHOLE, "CMYK"},
    {"BlackAndWhiteTiff", "bw1-big-endian.tif", WHOLE, "black-and-white"},
};

void PrintTo(const BadFile& c, std::ostream* out)
{
    *out << c.name;
}

class DamagedImageFile : public testing::TestWithParam<BadFile>
{
protected:
    void TearDown() override { fs::remove(path); }

    const fs::path path = fs::temp_directory_path() / ("robust-bad-" + std::to_string(getpid()) + ".img");
};

TEST_P(DamagedImageFile, IsRefusedWithItsReason)
{
    const BadFile& c = GetParam();
    std::string bytes = ReadAll(CORPUS / c.corpus_file);
    ASSERT_FALSE(bytes.empty());
    if (c.keep_bytes != WHOLE)
        bytes.resize(c.keep_bytes);
    std::ofstream(path, std::ios::binary) << bytes;
    try
    {
        imagefiles::LoadImageFile(path.string(), imagefiles::LoadOptions{});
        ADD_FAILURE() << "loaded";
    }
    catch (const imagefiles::ImageFileError& error)
    {
        EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedImageFile, testing::ValuesIn(BAD_FILES),
                         [](const testing::TestParamInfo<BadFile>& info) { return info.param.name; });
}
