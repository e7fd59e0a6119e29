// Memory the programs hold: the descreen tool on a 600 dpi A4 colour scan,
// and a script that runs Descreen a hundred times. Bounds on resident memory,
// not timings; under the sanitizers the figures mean nothing and the cases
// are skipped.
#include "GlobalHeap.h"
#include "ImageFile.h"
#include "ResidentMemoryScript.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Makes an input, runs an already built program on it as a child process and holds the child's
// resident memory against a bound. The page test saves a synthetic bitmap as a TIFF and judges the
// peak that the kernel reports when the tool ends. The script test lets the Lua program measure
// itself after 10 and after 100 calls and reads both figures back from its captured output. Inputs
// and outputs live in a scratch folder that the fixture makes before each test and removes
// afterwards.
extern char** environ;

namespace
{
namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
const bool SANITIZED = true;
#else
const bool SANITIZED = false;
#endif

struct ChildRun
{
    // Stays -1 when the program could not be started or was ended by a signal, so neither passes
    // for exit code 0.
    int exit_code;
    long peak_kib;
    std::string output;
};

// Runs a program with its standard output in a file; its exit code, peak
// resident memory and output.
ChildRun RunChild(const std::vector<std::string>& arguments, const fs::path& output_file)
{
    // Holds pointers into the strings of arguments, which outlive the spawn call; the cast is
    // needed because posix_spawn takes char* entries.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output goes to the file; standard error stays that of the test process.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t child = 0;
    ChildRun run{-1, 0, ""};
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0)
    {
        int status = 0;
        rusage usage{};
        // wait4 hands over the resource usage together with the exit status;
        // getrusage(RUSAGE_CHILDREN) would give the largest of all children waited for.
        if (wait4(child, &status, 0, &usage) == child && WIFEXITED(status))
            run.exit_code = WEXITSTATUS(status);
        // Linux reports ru_maxrss in KiB, so no conversion is needed here.
        run.peak_kib = usage.ru_maxrss;
    }
    posix_spawn_file_actions_destroy(&actions);
    // Read only after the wait, when the child has written everything.
    std::ifstream file(output_file);
    std::ostringstream text;
    text << file.rdbuf();
    run.output = text.str();
    return run;
}

class ScratchFolder : public testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping returns from SetUp and keeps the test body from running, but TearDown still
        // runs, with folder empty.
        if (SANITIZED)
            GTEST_SKIP() << "resident memory under the sanitizers says nothing about the programs";
        char pattern[] = "/tmp/robust-resources-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }

    void TearDown() override
    {
        // With an error code, a failed removal does not throw out of TearDown.
        std::error_code ignored;
        if (!folder.empty())
            fs::remove_all(folder, ignored);
    }

    fs::path folder;
};

// A screened-looking page: a 4-pixel dot screen over slow ramps.
imagefiles::BitmapPtr ScreenedPage(std::uint32_t width, std::uint32_t height)
{
    imagefiles::BitmapPtr page(new BitmapData());
    page->width = width;
    page->height = height;
    page->pixel_format = FORMAT_RGB;
    // Rounds a row up to a multiple of 4 bytes: 5 pixels take 15 bytes and get a stride of 16.
    page->stride = (width * 3 + 3) / 4 * 4;
    page->resolution = 600;
    // Widened before the multiplication, so the product is not cut to 32 bits.
    const std::size_t size = static_cast<std::size_t>(height) * page->stride;
    page->pixels = static_cast<unsigned char*>(platform::AllocateGlobalBlock(size));
    if (page->pixels == nullptr)
        return nullptr;
    for (std::uint32_t y = 0; y < height; ++y)
    {
        unsigned char* row = page->pixels + static_cast<std::size_t>(y) * page->stride;
        for (std::uint32_t x = 0; x < width; ++x)
        {
            // True where x and y are both in the first or both in the second half of their 4-pixel
            // period, which gives a checkerboard of 2 by 2 blocks.
            const bool dot = (x % 4 < 2) == (y % 4 < 2);
            // The ramp ends at 159 and a dot adds 90, so the largest value is 249 and the cast
            // never wraps.
            for (unsigned c = 0; c < 3; ++c)
                row[3 * x + c] = static_cast<unsigned char>((x / 20 + y / 30 + 40 * c) % 160 + (dot ? 90 : 0));
        }
    }
    return page;
}

// Source, copy and the engine's histories at once, and nothing of size
// besides: about 2.1 times the image's bytes and a few megabytes.
TEST_F(ScratchFolder, DescreenToolOnAnA4ScanAt600DpiHoldsAboutTwoImages)
{
    const imagefiles::BitmapPtr page = ScreenedPage(4960, 7016);
    ASSERT_NE(page, nullptr);
    const double image_bytes = static_cast<double>(page->height) * page->stride;
    imagefiles::SaveOptions options;
    options.tiff_compression = imagefiles::TiffCompression::None;
    const fs::path input = folder / "a4.tif";
    imagefiles::SaveImageFile(input, {page.get()}, options);

    const ChildRun run =
        RunChild({DESCREEN_TOOL_PATH, "-q", input.string(), "-o", (folder / "out.tif").string()}, folder / "stdout");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const double peak_bytes = static_cast<double>(run.peak_kib) * 1024.0;
    std::printf("peak resident memory %.1f MiB for an image of %.1f MiB: %.3f times\n", peak_bytes / 1048576.0,
                image_bytes / 1048576.0, peak_bytes / image_bytes);
    // The stride is 14880 bytes, so the image has 104398080 bytes, or 99.6 MiB, and the bound is
    // about 217 MiB.
    EXPECT_LE(peak_bytes, 2.1 * image_bytes + 8.0 * 1048576.0);
}

// The 3000-byte pattern is one row of 1000 RGB pixels, repeated for 300 rows. Both figures are
// taken right after a full collection, so results waiting for the collector do not count as
// growth, and the first ten calls absorb one-time allocations.
const char* const HUNDRED_CALLS_SCRIPT = RESIDENT_KIB_FUNCTION R"(
function CallBack() end
-- Under 400 rows: one progress point, so one cancel poll, per call.
local source = NewBitmap(1000, 300, 3, 600)
local pattern = {}
for i = 1, 3000 do pattern[i] = string.char((i * 37) % 256) end
SetPixels(source, string.rep(table.concat(pattern), 300))
-- Half the results are deleted, the other half left to the collector.
local function run(first, last)
  for i = first, last do
    local result = Descreen(source)
    assert(result, 'Descreen gave no result')
    if i % 2 == 0 then result:Delete() end
    if i % 10 == 0 then collectgarbage('collect') end
  end
end
run(1, 10)
local after_10 = resident_kib()
run(11, 100)
collectgarbage('collect')
print('resident', after_10, resident_kib())
)";

TEST_F(ScratchFolder, HundredDescreenCallsInOneScriptDoNotGrow)
{
    const fs::path script = folder / "hundred.lua";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before the child opens it.
    std::ofstream(script) << HUNDRED_CALLS_SCRIPT;
    const ChildRun run = RunChild({IMAGEENG_PATH, script.string()}, folder / "stdout");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    long after_10 = 0;
    long after_100 = 0;
    // Searches from the end, so the last "resident" in the output is the one parsed.
    const std::size_t figures = run.output.rfind("resident");
    ASSERT_NE(figures, std::string::npos) << run.output;
    // Lua's print puts tabs between its values; a space in the format matches them.
    ASSERT_EQ(std::sscanf(run.output.c_str() + figures, "resident %ld %ld", &after_10, &after_100), 2) << run.output;
    std::printf("resident memory after 10 calls %ld KiB, after 100 calls %ld KiB\n", after_10, after_100);
    // One leaked copy per call would add 90 images of 0.9 MiB; the engine's
    // buffers alone about 2 MiB.
    EXPECT_LE(after_100, after_10 + 1024);
}
}
