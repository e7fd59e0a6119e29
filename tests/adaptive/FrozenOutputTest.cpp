// The adaptive engine's output bytes, pinned by their MD5 on generated pages
// that reach its different paths: grey and RGB, fine and coarse screens at
// low and high resolutions, measured and given rulings, unscreened pages,
// odd widths, padded rows and scanner-like noise; and on the sample scans.
// Any rewrite of the engine must give the same bytes, on every instruction
// set the processor runs.
#include "AdaptiveDescreen.h"
#include "Md5.h"
#include "SampleImage.h"
#include "ScopedInstructionSet.h"
#include "ScreenedPage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{
using adaptivetest::Md5Hex;

TEST(Md5, KnownDigests)
{
    const struct
    {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        // 80 bytes: the tail needs a second block.
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Md5Hex(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size()), c.digest) << c.text;
}

struct FrozenCase
{
    const char* name;
    adaptivetest::PageLayout layout;
    unsigned noise;     // peak of the deterministic noise added to the scan, 0: none
    unsigned given_lpi; // 0: measured
    unsigned alignment;
    unsigned strip_rows;
    const char* digest;
};

adaptivetest::PageLayout Layout(unsigned width, unsigned height, unsigned dpi, double lpi, bool colour, bool screened,
                                bool bars)
{
    adaptivetest::PageLayout layout;
    layout.width = width;
    layout.height = height;
    layout.dpi = dpi;
    layout.lpi = lpi;
    layout.colour = colour;
    layout.screened = screened;
    layout.bars = bars;
    return layout;
}

// Noise of -peak … peak, clamped to 0 … 255, from a generator whose sequence
// the standard fixes.
void AddNoise(std::vector<unsigned char>& scan, unsigned peak)
{
    std::minstd_rand random(7);
    for (std::size_t i = 0; i < scan.size() && peak > 0; ++i)
    {
        const int offset = static_cast<int>(random() % (2 * peak + 1)) - static_cast<int>(peak);
        scan[i] = static_cast<unsigned char>(std::max(0, std::min(255, scan[i] + offset)));
    }
}

void PrintTo(const FrozenCase& c, std::ostream* os)
{
    *os << c.name;
}

const FrozenCase CASES[] = {
    {"grey_fine_600dpi_175lpi_noisy", Layout(389, 421, 600, 175, false, true, true), 6, 0, 4, 61,
     "d693d2aa14fe1095d4ae3a6fb13436ed"},
    {"grey_coarse_600dpi_65lpi", Layout(520, 390, 600, 65, false, true, true), 3, 0, 1, 128,
     "ef4a7bf77bc2f9c733f542ff4f790fd1"},
    {"grey_low_200dpi_85lpi", Layout(300, 400, 200, 85, false, true, true), 2, 0, 2, 33,
     "d073a48694bc3b70b7501e68c7fa974f"},
    {"grey_folded_300dpi_175lpi", Layout(301, 330, 300, 175, false, true, true), 2, 0, 4, 45,
     "d6825d1284e1e15c15105f5c78fc3394"},
    {"rgb_fine_300dpi_150lpi", Layout(517, 300, 300, 150, true, true, true), 4, 0, 4, 50,
     "14a21aada729a111f551acf460403ecb"},
    {"rgb_coarse_1200dpi_100lpi", Layout(301, 413, 1200, 100, true, true, false), 0, 0, 8, 97,
     "67fac4efe55a19cf41aac38040372e28"},
    {"rgb_unscreened_measured", Layout(263, 300, 600, 150, true, false, true), 3, 0, 4, 64,
     "cbebd9f792bb0a5740caf1ca4e4815c8"},
    {"grey_unscreened_given_100lpi", Layout(255, 280, 600, 150, false, false, true), 5, 100, 1, 40,
     "ec97e7bd7a3a07d66b97be7663ad34b3"},
    {"grey_given_coarsest_1200dpi", Layout(333, 390, 1200, 38, false, true, true), 2, 38, 4, 129,
     "875ca151fa99f32b619a6c136d9e07ae"},
    {"rgb_given_low_40dpi", Layout(97, 300, 40, 13, true, true, true), 1, 13, 2, 7,
     "1ef8b3a8a871275f329d549be059dd8d"},
};

class FrozenOutput : public ::testing::TestWithParam<FrozenCase>
{
};

struct Descreened
{
    std::string digest; // of the padded output rows
    bool unchanged;     // every row as it came in
};

// The rows through one engine in strips of strip_rows, padded to alignment.
Descreened Descreen(const std::vector<unsigned char>& rows, unsigned width, unsigned height, unsigned channels,
                    unsigned dpi, unsigned given_lpi, unsigned alignment, unsigned strip_rows)
{
    const unsigned bpp = channels * 8;
    const std::size_t row_bytes = static_cast<std::size_t>(width) * channels;
    const std::size_t stride = (row_bytes + alignment - 1) / alignment * alignment;
    std::vector<unsigned char> source(stride * height, 0xC3);
    for (unsigned y = 0; y < height; ++y)
        std::memcpy(&source[y * stride], &rows[y * row_bytes], row_bytes);

    CImageAdaptiveDescreen engine;
    engine.Create(dpi, alignment);
    EXPECT_TRUE(engine.SetRuling(given_lpi));
    std::vector<unsigned char> output(source.size(), 0x3C);
    unsigned long written = 0;
    for (unsigned line = 0; line < height; line += strip_rows)
    {
        const unsigned count = std::min(strip_rows, height - line);
        const int stage = line == 0 ? CImageAdaptiveDescreen::FIRST_STRIP : CImageAdaptiveDescreen::MIDDLE_STRIP;
        written += engine.Apply(width, count, bpp, &source[line * stride], stage, &output[written]);
    }
    written += engine.Apply(width, 0, bpp, nullptr, CImageAdaptiveDescreen::LAST_STRIP, &output[written]);
    EXPECT_EQ(written, output.size());
    Descreened result{Md5Hex(output.data(), output.size()), true};
    for (unsigned y = 0; y < height; ++y)
        result.unchanged = result.unchanged && std::memcmp(&output[y * stride], &source[y * stride], row_bytes) == 0;
    return result;
}

TEST_P(FrozenOutput, Md5OfTheOutputIsUnchanged)
{
    const FrozenCase& c = GetParam();
    adaptivetest::Page page = adaptivetest::DrawPage(c.layout);
    AddNoise(page.scan, c.noise);
    for (const auto& set : adaptivetest::AvailableInstructionSets())
    {
        adaptivetest::ScopedInstructionSet scoped(set.first);
        const Descreened result = Descreen(page.scan, c.layout.width, c.layout.height, page.channels, c.layout.dpi,
                                           c.given_lpi, c.alignment, c.strip_rows);
        // Padding included: the engine must leave it as it was.
        EXPECT_EQ(result.digest, c.digest) << set.second;
        // The pages where a screen is measured or given are smoothed; the others pass through.
        EXPECT_EQ(result.unchanged, !c.layout.screened && c.given_lpi == 0) << set.second;
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, FrozenOutput, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<FrozenCase>& info) { return std::string(info.param.name); });
}

namespace
{
struct SampleCase
{
    const char* file;
    const char* digest;
};

void PrintTo(const SampleCase& c, std::ostream* os)
{
    *os << c.file;
}

const SampleCase SAMPLES[] = {
    {"color-300dpi-150lpi.png", "ed3dbfeb89f895ba7bf2067de75d3561"},
    {"color-600dpi-150lpi.png", "beaf9877479a5dedf53edad5b824a10e"},
    {"gray-200dpi-85lpi.png", "4e4410bf3a6b81bdadd84dde7f93918d"},
    {"gray-600dpi-133lpi.png", "42fd0a43e7015a44df03a3e68e65ba15"},
};

class FrozenSampleOutput : public ::testing::TestWithParam<SampleCase>
{
};

// Real scans at their own resolution, in the descreen tool's strips of 32 rows.
TEST_P(FrozenSampleOutput, Md5OfTheOutputIsUnchanged)
{
    const std::filesystem::path path = std::filesystem::path(SamplesFolder()) / GetParam().file;
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "sample scans not found at " << path;
    SampleImage image;
    std::string error;
    ASSERT_TRUE(ReadSamplePng(path.string(), image, error)) << error;
    for (const auto& set : adaptivetest::AvailableInstructionSets())
    {
        adaptivetest::ScopedInstructionSet scoped(set.first);
        const Descreened result =
            Descreen(image.pixels, image.width, image.height, image.channels, image.dpi, 0, 4, 32);
        EXPECT_EQ(result.digest, GetParam().digest) << set.second;
        EXPECT_FALSE(result.unchanged) << set.second;
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, FrozenSampleOutput, ::testing::ValuesIn(SAMPLES),
                         [](const ::testing::TestParamInfo<SampleCase>& info) {
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.'));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });
}
