// The GIMP plug-in in the real GIMP: the build is installed into a fresh
// prefix, and one headless gimp-console run with a private profile that
// looks there calls plug-in-zet-descreen from Script-Fu on files made from
// the sample scans; every check reads what that run saved.
#include "HostTestSupport.h"
#include "RawPng.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using hosttest::ProcessResult;
using hosttest::RunProcess;
using hosttest::TemporaryFolder;
using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
const std::string GREY_SCAN = "gray-200dpi-85lpi";
const std::string COLOUR_SCAN = "color-300dpi-150lpi";

// A PNG's samples as stored: 8 bits, the file's own channels, no transforms.
struct Pixels
{
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    unsigned channels = 0;
    std::vector<unsigned char> samples;

    unsigned char At(png_uint_32 x, png_uint_32 y, unsigned channel) const
    {
        return samples[(static_cast<std::size_t>(y) * width + x) * channels + channel];
    }
};

Pixels ReadPng(const std::string& path)
{
    Pixels pixels;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return pixels;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0)
    {
        png_init_io(png, file);
        png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        if (png_get_bit_depth(png, info) == 8 && png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE)
        {
            pixels.width = png_get_image_width(png, info);
            pixels.height = png_get_image_height(png, info);
            pixels.channels = png_get_channels(png, info);
            const png_bytepp rows = png_get_rows(png, info);
            const std::size_t row_bytes = static_cast<std::size_t>(pixels.width) * pixels.channels;
            for (png_uint_32 y = 0; y < pixels.height; ++y)
                pixels.samples.insert(pixels.samples.end(), rows[y], rows[y] + row_bytes);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return pixels;
}

// The image with an alpha channel of a pattern that takes every value.
hosttest::RawPng WithAlpha(const Pixels& image)
{
    hosttest::RawPng png;
    png.width = image.width;
    png.height = image.height;
    png.colour_type = image.channels == 3 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_GRAY_ALPHA;
    for (png_uint_32 y = 0; y < image.height; ++y)
        for (png_uint_32 x = 0; x < image.width; ++x)
        {
            for (unsigned channel = 0; channel < image.channels; ++channel)
                png.rows.push_back(image.At(x, y, channel));
            png.rows.push_back(static_cast<unsigned char>((x + 2 * y) % 256));
        }
    return png;
}

// The colour channels only.
Pixels Colour(const Pixels& image)
{
    Pixels colour = image;
    colour.channels = image.channels - 1;
    colour.samples.clear();
    for (std::size_t i = 0; i < image.samples.size(); i += image.channels)
        colour.samples.insert(colour.samples.end(), image.samples.begin() + i,
                              image.samples.begin() + i + colour.channels);
    return colour;
}

// Fully transparent pixels have no colour to keep: GIMP saves them black.
Pixels Visible(Pixels colour, const Pixels& alpha)
{
    for (std::size_t i = 0; i < alpha.samples.size() && (i + 1) * colour.channels <= colour.samples.size(); ++i)
        if (alpha.samples[i] == 0)
            std::fill_n(colour.samples.begin() + i * colour.channels, colour.channels, 0);
    return colour;
}

Pixels Alpha(const Pixels& image)
{
    Pixels alpha = image;
    alpha.channels = 1;
    alpha.samples.clear();
    for (std::size_t i = image.channels - 1; i < image.samples.size(); i += image.channels)
        alpha.samples.push_back(image.samples[i]);
    return alpha;
}

void ExpectSamePixels(const Pixels& actual, const Pixels& expected, const std::string& what)
{
    ASSERT_FALSE(expected.samples.empty()) << what << ": no expected pixels";
    ASSERT_EQ(actual.width, expected.width) << what;
    ASSERT_EQ(actual.height, expected.height) << what;
    ASSERT_EQ(actual.channels, expected.channels) << what;
    EXPECT_TRUE(actual.samples == expected.samples) << what << ": the pixels differ";
}

// The selected rectangle of the selection check, over photo, tint and text.
struct Rectangle
{
    png_uint_32 x, y, width, height;
    bool Contains(png_uint_32 px, png_uint_32 py) const
    {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
};
const Rectangle SELECTED = {137, 211, 420, 530};

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

class GimpPlugin : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (access(GIMP_CONSOLE_PROGRAM, X_OK) != 0)
            s_skip = std::string("no GIMP to run: ") + GIMP_CONSOLE_PROGRAM + " is not there (Debian package gimp)";
        else if (access((std::string(DESCREEN_SAMPLES_DIR) + "/" + GREY_SCAN + ".png").c_str(), R_OK) != 0)
            s_skip = std::string("no sample scans in ") + DESCREEN_SAMPLES_DIR;
        if (!s_skip.empty())
            return;
        s_folder = new TemporaryFolder();
        PrepareInputs();
        s_gimp = new ProcessResult(RunGimp());
    }

    static void TearDownTestSuite()
    {
        delete s_gimp;
        delete s_folder;
        s_gimp = nullptr;
        s_folder = nullptr;
    }

    void SetUp() override
    {
        if (!s_skip.empty())
            GTEST_SKIP() << s_skip;
    }

    static std::string File(const std::string& name) { return s_folder->File(name); }
    static std::string GimpOutput() { return s_gimp->standard_output + s_gimp->standard_error; }

    // descreen's output of the input, with the file's resolution or dpi,
    // by the method of that name.
    static Pixels DescreenTool(const std::string& input, unsigned dpi = 0, const std::string& method = "spec")
    {
        const std::string output = File("tool-" + method + "-" + std::to_string(dpi) + "-" + input);
        std::vector<std::string> command = {DESCREEN_PROGRAM, "-q", "--method", method, File(input), "-o", output};
        if (dpi != 0)
            command.insert(command.end(), {"--dpi", std::to_string(dpi)});
        const ProcessResult result = RunProcess(command);
        EXPECT_EQ(result.exit_status, 0) << result.standard_error;
        return ReadPng(output);
    }

    // The grey scan, its descreened pixels and what GIMP saved.
    struct SelectionCheck
    {
        Pixels input, descreened, output;
    };
    static void LoadSelectionCheck(const std::string& saved, SelectionCheck& check)
    {
        check.input = ReadPng(File(GREY_SCAN + ".png"));
        check.descreened = DescreenTool(GREY_SCAN + ".png");
        check.output = ReadPng(File(saved));
        ASSERT_EQ(check.output.samples.size(), check.input.samples.size());
        ASSERT_EQ(check.descreened.samples.size(), check.input.samples.size());
    }

private:
    static void PrepareInputs()
    {
        for (const std::string& scan : {GREY_SCAN, COLOUR_SCAN})
        {
            const std::string sample = std::string(DESCREEN_SAMPLES_DIR) + "/" + scan + ".png";
            ASSERT_EQ(RunProcess({"/bin/cp", sample, File(scan + ".png")}).exit_status, 0);
            // Written without a resolution: GIMP gets it from the call.
            ASSERT_TRUE(hosttest::WriteRawPng(File(scan + "-alpha.png"), WithAlpha(ReadPng(sample))));
        }
    }

    // One GIMP start for every check: each -b command is a Script-Fu run of
    // its own, which loads the check procedures first.
    static ProcessResult RunGimp()
    {
        const std::string home = File("home");
        const std::string profile = File("profile");
        for (const std::string& folder : {home, profile, profile + "/gradients"})
            EXPECT_EQ(RunProcess({"/bin/mkdir", "-p", folder}).exit_status, 0);
        // GIMP finds the plug-in where the project's install put it.
        const std::string prefix = File("prefix");
        const ProcessResult installed = RunProcess({CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", prefix});
        EXPECT_EQ(installed.exit_status, 0) << installed.standard_output << installed.standard_error;
        EXPECT_TRUE(hosttest::FileExists(prefix + "/lib/gimp/2.0/plug-ins/zet-descreen/zet-descreen"));
        hosttest::WriteFileText(profile + "/gimprc", "(plug-in-path \"" + std::string(GIMP_SYSTEM_PLUGIN_FOLDER) +
                                                         ":" + prefix + "/lib/gimp/2.0/plug-ins\")\n");
        const std::string load = "(load " + Quoted(GIMP_CHECKS_SCRIPT) + ")";
        const std::vector<std::string> checks = {
            "(zet-descreen-file " + Quoted(File(GREY_SCAN + ".png")) + " " + Quoted(File("grey.png")) + " 0 0)",
            "(zet-descreen-file " + Quoted(File(COLOUR_SCAN + ".png")) + " " + Quoted(File("colour.png")) + " 0 0)",
            "(zet-descreen-at-precision " + Quoted(File(GREY_SCAN + ".png")) + " " + Quoted(File("grey-u16.png")) +
                " PRECISION-U16-GAMMA)",
            "(zet-descreen-at-precision " + Quoted(File(COLOUR_SCAN + ".png")) + " " +
                Quoted(File("colour-float.png")) + " PRECISION-FLOAT-LINEAR)",
            "(zet-descreen-file " + Quoted(File(GREY_SCAN + "-alpha.png")) + " " + Quoted(File("grey-alpha.png")) +
                " 0 200)",
            "(zet-descreen-file " + Quoted(File(COLOUR_SCAN + "-alpha.png")) + " " +
                Quoted(File("colour-alpha.png")) + " 0 300)",
            "(zet-descreen-selection " + Quoted(File(GREY_SCAN + ".png")) + " " + Quoted(File("grey-selection.png")) +
                " " + std::to_string(SELECTED.x) + " " + std::to_string(SELECTED.y) + " " +
                std::to_string(SELECTED.width) + " " + std::to_string(SELECTED.height) + ")",
            "(zet-descreen-half-selection " + Quoted(File(GREY_SCAN + ".png")) + " " +
                Quoted(File("grey-half-selection.png")) + " " + std::to_string(SELECTED.x) + " " +
                std::to_string(SELECTED.y) + " " + std::to_string(SELECTED.width) + " " +
                std::to_string(SELECTED.height) + ")",
            "(zet-descreen-indexed " + Quoted(File(COLOUR_SCAN + ".png")) + ")",
            "(zet-descreen-file " + Quoted(File(GREY_SCAN + ".png")) + " " + Quoted(File("adaptive.png")) + " 1 0)",
            "(zet-descreen-file " + Quoted(File(COLOUR_SCAN + ".png")) + " " + Quoted(File("negative.png")) +
                " 0 -5)",
        };
        std::vector<std::string> command = {"/usr/bin/env",
                                            // The plug-in's own choice, not the caller's.
                                            "-u",
                                            "OSTREVIK_DEBUG_CONSOLE",
                                            "HOME=" + home,
                                            "XDG_CONFIG_HOME=" + home + "/.config",
                                            "XDG_CACHE_HOME=" + home + "/.cache",
                                            "XDG_DATA_HOME=" + home + "/.local/share",
                                            "GIMP2_DIRECTORY=" + profile,
                                            // GTK's own allocations outlive a plug-in under the sanitizers.
                                            "ASAN_OPTIONS=detect_leaks=0",
                                            GIMP_CONSOLE_PROGRAM,
                                            "-i",
                                            "-d",
                                            "-f"};
        for (const std::string& check : checks)
            command.insert(command.end(), {"-b", "(begin " + load + " " + check + ")"});
        command.insert(command.end(), {"-b", "(gimp-quit 0)"});
        return RunProcess(command);
    }

protected:
    static std::string s_skip;
    static TemporaryFolder* s_folder;
    static ProcessResult* s_gimp;
};

std::string GimpPlugin::s_skip;
TemporaryFolder* GimpPlugin::s_folder = nullptr;
ProcessResult* GimpPlugin::s_gimp = nullptr;

TEST_F(GimpPlugin, RunsAndQuits)
{
    EXPECT_EQ(s_gimp->exit_status, 0) << GimpOutput();
}

// GIMP passes on the plug-in's standard error; the engine's diagnostics are
// not for its users.
TEST_F(GimpPlugin, LeavesNoEngineDiagnosticsOnGimpsConsole)
{
    EXPECT_THAT(s_gimp->standard_error, Not(HasSubstr("Module ImageProcessing"))) << s_gimp->standard_error;
}

// At the image's own resolution, rounded: the colour scan's PNG says
// 299.9994 dpi, and 299 would take the filter's lower-resolution branch.
TEST_F(GimpPlugin, GreyAndRgbLayersEqualTheDescreenTool)
{
    const struct
    {
        std::string input, output;
    } cases[] = {{GREY_SCAN + ".png", "grey.png"}, {COLOUR_SCAN + ".png", "colour.png"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.input);
        const Pixels expected = DescreenTool(c.input);
        ExpectSamePixels(ReadPng(File(c.output)), expected, c.output);
        EXPECT_FALSE(expected.samples == ReadPng(File(c.input)).samples) << "the filter changed nothing";
    }
}

// Method 1 is the adaptive method: descreen --method adaptive's pixels.
TEST_F(GimpPlugin, AdaptiveMethodEqualsTheDescreenTool)
{
    const Pixels expected = DescreenTool(GREY_SCAN + ".png", 0, "adaptive");
    ExpectSamePixels(ReadPng(File("adaptive.png")), expected, "adaptive.png");
    EXPECT_FALSE(expected.samples == DescreenTool(GREY_SCAN + ".png").samples) << "the methods gave the same pixels";
}

// 8-bit values survive the way to 16-bit perceptual or linear float and
// back, so the filter of the converted layer gives the same bytes.
TEST_F(GimpPlugin, OtherPrecisionsAreFilteredAsTheirEightBitValues)
{
    ExpectSamePixels(ReadPng(File("grey-u16.png")), DescreenTool(GREY_SCAN + ".png"), "16-bit perceptual grey");
    ExpectSamePixels(ReadPng(File("colour-float.png")), DescreenTool(COLOUR_SCAN + ".png"), "linear float RGB");
}

// descreen drops alpha; the plug-in filters the colour and keeps alpha.
TEST_F(GimpPlugin, AlphaIsKeptExactly)
{
    const struct
    {
        std::string input, output;
        unsigned dpi;
    } cases[] = {{GREY_SCAN + "-alpha.png", "grey-alpha.png", 200}, {COLOUR_SCAN + "-alpha.png", "colour-alpha.png", 300}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.input);
        const Pixels input = ReadPng(File(c.input));
        const Pixels output = ReadPng(File(c.output));
        ASSERT_EQ(output.channels, input.channels) << "the saved layer lost its alpha channel";
        ExpectSamePixels(Alpha(output), Alpha(input), "alpha");
        ExpectSamePixels(Visible(Colour(output), Alpha(input)), Visible(DescreenTool(c.input, c.dpi), Alpha(input)),
                         "colour");
    }
}

// Inside the selection the pixels are the whole layer's descreened ones,
// up to its edge (no seam); outside they are the input's.
TEST_F(GimpPlugin, SelectionLimitsTheChangeToItsPixels)
{
    SelectionCheck check;
    ASSERT_NO_FATAL_FAILURE(LoadSelectionCheck("grey-selection.png", check));
    const Pixels &input = check.input, &descreened = check.descreened, &output = check.output;
    std::size_t wrong_inside = 0, wrong_outside = 0, changed_inside = 0;
    for (png_uint_32 y = 0; y < input.height; ++y)
        for (png_uint_32 x = 0; x < input.width; ++x)
        {
            if (SELECTED.Contains(x, y))
            {
                wrong_inside += output.At(x, y, 0) != descreened.At(x, y, 0);
                changed_inside += output.At(x, y, 0) != input.At(x, y, 0);
            }
            else
                wrong_outside += output.At(x, y, 0) != input.At(x, y, 0);
        }
    EXPECT_EQ(wrong_inside, 0u);
    EXPECT_EQ(wrong_outside, 0u);
    EXPECT_GT(changed_inside, 0u);
}

// A selection at half strength mixes the input and the descreened layer:
// every selected pixel lies between the two, and strictly between where
// they are apart.
TEST_F(GimpPlugin, PartialSelectionBlendsByItsValue)
{
    SelectionCheck check;
    ASSERT_NO_FATAL_FAILURE(LoadSelectionCheck("grey-half-selection.png", check));
    const Pixels &input = check.input, &descreened = check.descreened, &output = check.output;
    std::size_t outside_range = 0, not_mixed = 0, apart = 0, wrong_outside = 0;
    for (png_uint_32 y = 0; y < input.height; ++y)
        for (png_uint_32 x = 0; x < input.width; ++x)
        {
            const int before = input.At(x, y, 0), after = descreened.At(x, y, 0), got = output.At(x, y, 0);
            if (!SELECTED.Contains(x, y))
            {
                wrong_outside += got != before;
                continue;
            }
            outside_range += got < std::min(before, after) || got > std::max(before, after);
            if (std::abs(before - after) > 2)
            {
                ++apart;
                not_mixed += got == before || got == after;
            }
        }
    EXPECT_EQ(wrong_outside, 0u);
    EXPECT_EQ(outside_range, 0u);
    EXPECT_GT(apart, 1000u);
    EXPECT_EQ(not_mixed, 0u);
}

// Each refusal fails the call with its message and saves nothing.
TEST_F(GimpPlugin, RefusedCallsFailWithTheirMessage)
{
    const struct
    {
        std::string what, message, output;
    } cases[] = {
        {"indexed image", "failed: Descreen works on RGB and grey layers, not on indexed ones", ""},
        {"negative resolution",
         "failed on invalid input arguments: Descreen: the resolution must be 0 (the image's) or 1 to 1000000 dpi, "
         "not -5",
         "negative.png"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_THAT(GimpOutput(), HasSubstr("Procedure execution of plug-in-zet-descreen " + c.message));
        if (!c.output.empty())
        {
            EXPECT_FALSE(hosttest::FileExists(File(c.output)));
        }
    }
}
}
