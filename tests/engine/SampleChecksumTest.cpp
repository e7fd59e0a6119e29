// Frozen output checksums of the sample scans: any change to the engine's
// arithmetic or order of work shows up here.
#include "PluginStripSchedule.h"
#include "SampleImage.h"
#include "ScopedEngineKernel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <tuple>
#include <vector>

namespace
{
// FNV-1a: each byte is XORed in before the multiply, and unsigned overflow drops whatever passes
// 64 bits. With the two steps swapped, the results would no longer match the frozen values. An
// empty vector returns the starting value.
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
    // setw holds for the next insertion only, so it has to follow the prefix: 255 gives
    // 0x00000000000000ff.
    text << "0x" << std::hex << std::setw(16) << std::setfill('0') << value;
    return text.str();
}

struct SampleCase
{
    const char* file;
    // Taken over the whole output buffer, row padding included.
    std::uint64_t checksum;
};

const SampleCase SAMPLES[] = {
    {"color-300dpi-150lpi.png", 0x03e5198a313d3beeull},
    {"color-600dpi-150lpi.png", 0xd6acd1a9baafef64ull},
    {"gray-200dpi-85lpi.png", 0xcc4f915caa40f935ull},
    {"gray-600dpi-133lpi.png", 0x1ca51802722df86eull},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SampleCase; without it a parameter is printed as raw bytes.
void PrintTo(const SampleCase& sample, std::ostream* out)
{
    *out << sample.file;
}

// Every line procedure the processor can run, the stage-by-stage oracle
// included.
std::vector<EngineKernel> AllKernels()
{
    std::vector<EngineKernel> kernels = {EngineKernel::StageByStage};
    for (EngineKernel kernel : AvailableFastKernels())
        kernels.push_back(kernel);
    return kernels;
}

class SampleChecksum : public ::testing::TestWithParam<std::tuple<SampleCase, EngineKernel>>
{
};

// Rows aligned to 4 bytes and the scan's own resolution, in the strips the
// Descreen command uses.
TEST_P(SampleChecksum, OutputMatchesTheFrozenChecksum)
{
    const SampleCase& sample = std::get<0>(GetParam());
    // Named so that it lives until the test ends; a temporary would be gone before the engine
    // runs.
    const ScopedEngineKernel kernel(std::get<1>(GetParam()));
    ASSERT_TRUE(kernel.Selected());
    const std::filesystem::path path = std::filesystem::path(SamplesFolder()) / sample.file;
    // A missing scan skips the test, while one that exists but cannot be read fails it below.
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "sample scans not found at " << path;
    SampleImage image;
    std::string error;
    ASSERT_TRUE(ReadSamplePng(path.string(), image, error)) << error;
    const unsigned int bpp = image.channels * 8;
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * image.channels;
    const std::size_t stride = (rowBytes + 3) / 4 * 4;
    // Packed rows are spread out to the padded stride: 10 bytes take 12. The zeroed padding is
    // also copied into the output, so the checksum starts from known bytes there.
    std::vector<unsigned char> source(stride * image.height, 0);
    for (unsigned int y = 0; y < image.height; ++y)
        std::copy_n(image.pixels.begin() + y * rowBytes, rowBytes, source.begin() + y * stride);
    std::vector<unsigned char> output = source;

    CImageDescreen engine;
    engine.Create(image.dpi, 4);
    ASSERT_TRUE(DescreenInStrips(engine, image.width, image.height, bpp, stride, source.data(), output.data()));
    // The output began as a copy, so equality would mean that the engine changed nothing.
    EXPECT_NE(output, source);
    EXPECT_EQ(Hex(Fnv1a64(output)), Hex(sample.checksum)) << sample.file << " at " << image.dpi << " dpi";
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleChecksum,
                         ::testing::Combine(::testing::ValuesIn(SAMPLES), ::testing::ValuesIn(AllKernels())),
                         [](const ::testing::TestParamInfo<std::tuple<SampleCase, EngineKernel>>& info) {
                             // GoogleTest wants unique names of letters, digits and underscores,
                             // so gray-200dpi-85lpi.png becomes gray_200dpi_85lpi, and the kernel
                             // name tells the runs of one scan apart.
                             std::string name = std::get<0>(info.param).file;
                             name = name.substr(0, name.find('.'));
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name + "_" + EngineKernelName(std::get<1>(info.param));
                         });
}
