// Frozen output checksums of the sample scans: any change to the engine's
// arithmetic or order of work shows up here.
#include "PluginStripSchedule.h"
#include "SampleImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <vector>

namespace
{
std::uint64_t Fnv1a64(const std::vector<unsigned char>& bytes)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char byte : bytes)
    {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::string Hex(std::uint64_t value)
{
    std::ostringstream text;
    text << "0x" << std::hex << std::setw(16) << std::setfill('0') << value;
    return text.str();
}

struct SampleCase
{
    const char* file;
    std::uint64_t checksum;
};

const SampleCase SAMPLES[] = {
    {"color-300dpi-150lpi.png", 0x03e5198a313d3beeull},
    {"color-600dpi-150lpi.png", 0xd6acd1a9baafef64ull},
    {"gray-200dpi-85lpi.png", 0xcc4f915caa40f935ull},
    {"gray-600dpi-133lpi.png", 0x1ca51802722df86eull},
};

void PrintTo(const SampleCase& sample, std::ostream* out)
{
    *out << sample.file;
}

class SampleChecksum : public ::testing::TestWithParam<SampleCase>
{
};

// Rows aligned to 4 bytes and the scan's own resolution, in the strips the
// Descreen command uses.
TEST_P(SampleChecksum, OutputMatchesTheFrozenChecksum)
{
    const std::filesystem::path path = std::filesystem::path(SamplesFolder()) / GetParam().file;
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "sample scans not found at " << path;
    SampleImage image;
    std::string error;
    ASSERT_TRUE(ReadSamplePng(path.string(), image, error)) << error;
    const unsigned int bpp = image.channels * 8;
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * image.channels;
    const std::size_t stride = (rowBytes + 3) / 4 * 4;
    std::vector<unsigned char> source(stride * image.height, 0);
    for (unsigned int y = 0; y < image.height; ++y)
        std::copy_n(image.pixels.begin() + y * rowBytes, rowBytes, source.begin() + y * stride);
    std::vector<unsigned char> output = source;

    CImageDescreen engine;
    engine.Create(image.dpi, 4);
    ASSERT_TRUE(DescreenInStrips(engine, image.width, image.height, bpp, stride, source.data(), output.data()));
    EXPECT_NE(output, source);
    EXPECT_EQ(Hex(Fnv1a64(output)), Hex(GetParam().checksum)) << GetParam().file << " at " << image.dpi << " dpi";
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleChecksum, ::testing::ValuesIn(SAMPLES),
                         [](const ::testing::TestParamInfo<SampleCase>& info) {
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.'));
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });
}
