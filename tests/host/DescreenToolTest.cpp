// The descreen and imageeng programs, run as a user runs them.
#include "DirectDescreen.h"
#include "HostTestSupport.h"
#include "ImageFile.h"
#include "RawTiff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tiffio.h>

#include <csignal>
#include <dirent.h>
#include <unistd.h>
#include <string>
#include <vector>

using hosttest::ProcessResult;
using hosttest::RawTiff;
using hosttest::RunProcess;
using hosttest::TemporaryFolder;
using ::testing::HasSubstr;

namespace
{
// Pages count from 0, so the default reads the first page. A caller that wants the second page of
// a two-page TIFF passes 1.
imagefiles::LoadedImage Load(const std::string& path, unsigned page = 0)
{
    imagefiles::LoadOptions options;
    options.page = page;
    return imagefiles::LoadImageFile(path, options);
}

// Attached to failing checks, since the child's own output is gone once RunProcess has removed its
// folder. The exit status shown is the one RunProcess worked out, so a child that a signal ended
// appears as 128 plus the signal number.
std::string Describe(const ProcessResult& result)
{
    return "exit " + std::to_string(result.exit_status) + "\nstdout:\n" + result.standard_output + "\nstderr:\n" +
           result.standard_error;
}

// The output must be the input, descreened exactly as the engine does it
// with the plug-in's strip schedule, in the same size, format and resolution.
void ExpectDescreenedCopy(const std::string& input_path, const std::string& output_path)
{
    const imagefiles::LoadedImage input = Load(input_path);
    const imagefiles::LoadedImage output = Load(output_path);
    EXPECT_EQ(output.format, input.format);
    EXPECT_EQ(output.bitmap->width, input.bitmap->width);
    EXPECT_EQ(output.bitmap->height, input.bitmap->height);
    EXPECT_EQ(output.bitmap->pixel_format, input.bitmap->pixel_format);
    EXPECT_EQ(output.bitmap->resolution, input.bitmap->resolution);
    // Equal resolutions do not by themselves show that the output file states one, so the flag is
    // checked besides the number.
    EXPECT_TRUE(output.resolution_from_file);
    const std::vector<unsigned char> expected = hosttest::DescreenDirectly(*input.bitmap);
    // The comparison below walks through height x stride bytes, row padding included. With another
    // stride the rows would not line up, so the helper returns here. An ASSERT leaves this
    // function only; the calling test goes on.
    ASSERT_EQ(output.bitmap->stride, input.bitmap->stride);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), output.bitmap->pixels))
        << "the output differs from the engine's";
    // Guards against an engine that does nothing: a plain copy of the input would then pass the
    // comparison above. RowBytesOf drops the padding, so the difference has to lie in real pixels.
    EXPECT_NE(hosttest::RowBytesOf(*output.bitmap), hosttest::RowBytesOf(*input.bitmap));
}

// Called while the parameterised tests are being registered, before any test runs, so it must not
// throw or check anything itself. A missing sample folder counts as an empty one.
std::vector<std::string> SampleScans()
{
    std::vector<std::string> names;
    if (DIR* folder = opendir(DESCREEN_SAMPLES_DIR))
    {
        while (const dirent* entry = readdir(folder))
        {
            const std::string name = entry->d_name;
            // The length test comes first because size() - 4 would wrap around for a shorter name.
            // It also turns away a bare ".png". With "a.png" the size is 5 and the comparison
            // starts at position 1. Upper-case endings do not match.
            const bool image = name.size() > 4 && (name.compare(name.size() - 4, 4, ".png") == 0 ||
                                                   name.compare(name.size() - 4, 4, ".tif") == 0);
            // The ground-truth pictures are no scans.
            if (image && name.find(".truth.") == std::string::npos)
                names.push_back(name);
        }
        closedir(folder);
    }
    // readdir gives the names in whatever order the file system keeps them; sorting makes the
    // order of the tests the same on each machine.
    std::sort(names.begin(), names.end());
    // With an empty list the suite would have no tests to run and the lack of samples would be
    // easy to overlook. The placeholder gives each test one instance, which recognises it and
    // reports itself as skipped.
    if (names.empty())
        names.push_back("(no samples)");
    return names;
}

// The parameter is a bare file name from SampleScans, or its placeholder. The tests put
// DESCREEN_SAMPLES_DIR in front of it themselves, after they have ruled out the placeholder.
class SampleScan : public ::testing::TestWithParam<std::string>
{
};

TEST_P(SampleScan, IsDescreenedInItsOwnFormatAndResolution)
{
    if (GetParam() == "(no samples)")
        GTEST_SKIP() << "no sample scans in " << DESCREEN_SAMPLES_DIR;
    TemporaryFolder folder;
    const std::string input = std::string(DESCREEN_SAMPLES_DIR) + "/" + GetParam();
    const ProcessResult result = RunProcess({DESCREEN_PROGRAM, "--out-dir", folder.Path(), input});
    // The remaining checks open the output file, so the test ends here when the program failed,
    // with its output in the message.
    ASSERT_EQ(result.exit_status, 0) << Describe(result);
    EXPECT_THAT(result.standard_error, HasSubstr("Descreen: done"));
    // With --out-dir the output keeps the input's file name, so the same parameter names both
    // files. Progress is looked for on standard error and the list of written files on standard
    // output, which keeps the latter usable in a pipe.
    EXPECT_THAT(result.standard_output, HasSubstr(input + " -> " + folder.File(GetParam())));
    ExpectDescreenedCopy(input, folder.File(GetParam()));
}

// The built-in engine in bands against the plug-in's own command.
TEST_P(SampleScan, GivesTheBytesOfThePluginsCommand)
{
    if (GetParam() == "(no samples)")
        GTEST_SKIP() << "no sample scans in " << DESCREEN_SAMPLES_DIR;
    // The command waits at its progress points, seconds per scan; the TIFF
    // holds the same scan as its PNG.
    if (GetParam().find(".tif") != std::string::npos)
        GTEST_SKIP() << "the same scan as its PNG";
    TemporaryFolder folder;
    const std::string input = std::string(DESCREEN_SAMPLES_DIR) + "/" + GetParam();
    // Both runs write a TIFF whatever the input's format is, so the two results differ only in the
    // way they were computed.
    const ProcessResult command =
        RunProcess({DESCREEN_PROGRAM, "-q", "--plugin", ZET_DESCREEN_PLUGIN_FILE, "-o", folder.File("command.tif"), input});
    ASSERT_EQ(command.exit_status, 0) << Describe(command);
    // Seven threads make the built-in engine divide the image, while the command above works
    // through it in the plug-in's own way.
    const ProcessResult bands = RunProcess({DESCREEN_PROGRAM, "-q", "--threads", "7", "-o", folder.File("bands.tif"), input});
    ASSERT_EQ(bands.exit_status, 0) << Describe(bands);
    // Compares decoded rows and not the files, so differences in TIFF tags or row padding do not
    // matter here.
    EXPECT_EQ(hosttest::RowBytesOf(*Load(folder.File("bands.tif")).bitmap),
              hosttest::RowBytesOf(*Load(folder.File("command.tif")).bitmap));
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleScan, ::testing::ValuesIn(SampleScans()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // googletest accepts only letters, digits and underscores in a test
                             // name, so "color-300dpi-150lpi.png" becomes
                             // "color_300dpi_150lpi_png". Two samples that differ only in
                             // punctuation would get the same name, which googletest rejects.
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// One command line and its outcome. The arguments leave out the program, which the loop puts in
// front. One text serves for errors as well as for help and version, because the loop searches
// both streams joined together.
struct UsageCase
{
    std::vector<std::string> arguments;
    int expected_status;
    const char* expected_text; // in standard output or error
};

TEST(DescreenTool, ReportsUsageErrorsWithStatusTwo)
{
    TemporaryFolder folder;
    // The file exists but is empty, so it holds no image. Status 2 therefore belongs to the
    // command line and not to a failed load, for which other tests here expect status 1.
    hosttest::WriteFileText(folder.File("a.png"), "");
    // The last two rows are the counterpart to the errors: asking for help or the version is a
    // success and needs no input file.
    const UsageCase cases[] = {
        {{}, 2, "INPUT"},
        {{"--frobnicate", "a.png"}, 2, "frobnicate"},
        {{"-o", "x.png", folder.File("a.png"), folder.File("b.png")}, 2, "-o names the output of one input"},
        {{"-o", "x.png", "--out-dir", "d", folder.File("a.png")}, 2, "excludes"},
        {{"--dpi", "0", folder.File("a.png")}, 2, "--dpi"},
        {{"--demo", folder.Path(), folder.File("a.png")}, 2, "excludes"},
        {{"-o", folder.File("a.png"), folder.File("a.png")}, 2, "would replace it"},
        {{"--help"}, 0, "--out-dir"},
        {{"--version"}, 0, "descreen 1."},
    };
    for (const UsageCase& usage : cases)
    {
        // Built anew for each case, so that no arguments carry over from the case before.
        std::vector<std::string> command = {DESCREEN_PROGRAM};
        command.insert(command.end(), usage.arguments.begin(), usage.arguments.end());
        const ProcessResult result = RunProcess(command);
        SCOPED_TRACE(Describe(result));
        EXPECT_EQ(result.exit_status, usage.expected_status);
        EXPECT_THAT(result.standard_output + result.standard_error, HasSubstr(usage.expected_text));
    }
}

// One unusable input: the file name to create, the function that writes it to the path it is
// given, and a part of the message that names the reason.
struct BadInputCase
{
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* expected;
};

RawTiff Tiff(std::uint16_t samples, std::uint16_t bits, std::uint16_t photometric)
{
    RawTiff tiff;
    tiff.width = 64;
    tiff.height = 40;
    tiff.samples_per_pixel = samples;
    tiff.bits_per_sample = bits;
    tiff.photometric = photometric;
    tiff.resolution = 300.0f;
    // Each row is rounded up to whole bytes before it is multiplied by the 40 rows. One sample of
    // 1 bit gives 64 bits, so 8 bytes a row and 320 in all; four samples of 8 bits give 256 bytes
    // a row and 10240 in all. The factors 64 and 40 repeat the width and height above and must
    // change with them.
    tiff.data.assign((64 * samples * bits + 7) / 8 * 40, 0x5A);
    return tiff;
}

TEST(DescreenTool, RefusesBrokenAndUnsupportedInputsWithoutWritingAnything)
{
    const BadInputCase cases[] = {
        {"corrupt.png",
         [](const std::string& path) { hosttest::WriteFileText(path, std::string("\x89PNG\r\n\x1a\n", 8) + "garbage"); },
         "corrupt"},
        {"truncated.png",
         [](const std::string& path) {
             const imagefiles::BitmapPtr page = hosttest::PatternBitmap(300, 200, FORMAT_GRAY, 300);
             imagefiles::SaveImageFile(path, {page.get()}, imagefiles::SaveOptions());
             const std::string whole = hosttest::ReadFileText(path);
             // Half of a valid file keeps the signature and the header intact, so the damage shows
             // only when the pixel data runs out. The corrupt case above fails earlier, right
             // behind the signature.
             hosttest::WriteFileText(path, whole.substr(0, whole.size() / 2));
         },
         "truncated"},
        {"bilevel.tif", [](const std::string& path) { hosttest::WriteRawTiff(path, Tiff(1, 1, PHOTOMETRIC_MINISBLACK)); },
         "1-bit black-and-white"},
        {"cmyk.tif", [](const std::string& path) { hosttest::WriteRawTiff(path, Tiff(4, 8, PHOTOMETRIC_SEPARATED)); },
         "CMYK"},
    };
    for (const BadInputCase& bad : cases)
    {
        // Inputs and outputs get separate folders, so an empty output folder proves that neither a
        // result nor a temporary file was left there.
        TemporaryFolder inputs;
        TemporaryFolder outputs;
        const std::string input = inputs.File(bad.name);
        bad.make(input);
        const ProcessResult result = RunProcess({DESCREEN_PROGRAM, "--out-dir", outputs.Path(), input});
        SCOPED_TRACE(Describe(result));
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_THAT(result.standard_error, HasSubstr("cannot load '" + input + "'"));
        EXPECT_THAT(result.standard_error, HasSubstr(bad.expected));
        // The summary comes in addition to the message for the file itself, even when there was
        // only one file.
        EXPECT_THAT(result.standard_error, HasSubstr("1 of 1 file(s) failed"));
        EXPECT_TRUE(outputs.Entries().empty());
    }
}

TEST(DescreenTool, ReducesA16BitTiffWithAWarning)
{
    TemporaryFolder folder;
    // Each data byte has the same value, so a 16-bit sample reads the same in either byte order
    // and the test does not depend on the machine's.
    RawTiff tiff = Tiff(1, 16, PHOTOMETRIC_MINISBLACK);
    ASSERT_TRUE(hosttest::WriteRawTiff(folder.File("deep.tif"), tiff));
    const ProcessResult result = RunProcess({DESCREEN_PROGRAM, "-o", folder.File("out.tif"), folder.File("deep.tif")});
    // Unlike the 1-bit and CMYK files, which are refused, a 16-bit file is processed and counts as
    // a success. The loss of depth is only a warning, and the output holds 8-bit grey.
    ASSERT_EQ(result.exit_status, 0) << Describe(result);
    EXPECT_THAT(result.standard_error, HasSubstr("16-bit samples were reduced to 8 bits"));
    EXPECT_EQ(Load(folder.File("out.tif")).bitmap->pixel_format, FORMAT_GRAY);
}

TEST(DescreenTool, AWriteFailureIsReportedAndLeavesNoFile)
{
    TemporaryFolder folder;
    const imagefiles::BitmapPtr page = hosttest::PatternBitmap(40, 30, FORMAT_RGB, 300);
    imagefiles::SaveImageFile(folder.File("in.png"), {page.get()}, imagefiles::SaveOptions());
    // A plain file named "file" stands where a folder would be needed. No path below it can be
    // created, and this holds for root too, whom folder permissions would not stop.
    hosttest::WriteFileText(folder.File("file"), "");
    const struct
    {
        std::string output;
        const char* expected;
    } cases[] = {{folder.File("file/out.png"), "cannot save"}, {folder.File("out.gif"), "must end in .tif"}};
    // The two cases fail for different reasons, one because the path cannot be opened and one
    // because of the ending. Both give status 1, not the 2 of a usage error.
    for (const auto& failure : cases)
    {
        const ProcessResult result = RunProcess({DESCREEN_PROGRAM, "-q", "-o", failure.output, folder.File("in.png")});
        SCOPED_TRACE(Describe(result));
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_THAT(result.standard_error, HasSubstr(failure.expected));
        // Entries is sorted, so the list can be compared as a whole. Exactly the two files made
        // above may remain; a half-written output under any name would show up here.
        EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"file", "in.png"}));
    }
    // Here the output folder itself is the obstacle, so the message must name the folder and not
    // an image.
    const ProcessResult result = RunProcess({DESCREEN_PROGRAM, "--out-dir", folder.File("file"), folder.File("in.png")});
    EXPECT_EQ(result.exit_status, 1) << Describe(result);
    EXPECT_THAT(result.standard_error, HasSubstr("cannot create the folder '" + folder.File("file") + "'"));
}

TEST(DescreenTool, KeepsEveryPageAndTheColourProfile)
{
    TemporaryFolder folder;
    // The two pages differ in size, pixel format, resolution and seed, so pages that were swapped
    // or given each other's settings would be noticed.
    const imagefiles::BitmapPtr colour = hosttest::PatternBitmap(120, 90, FORMAT_RGB, 300, 1);
    const imagefiles::BitmapPtr grey = hosttest::PatternBitmap(80, 60, FORMAT_GRAY, 600, 2);
    imagefiles::SaveOptions options;
    // The colour space is a field of exactly four characters, hence the trailing blank.
    options.icc_profile = hosttest::SmallIccProfile("RGB ");
    imagefiles::SaveImageFile(folder.File("pages.tif"), {colour.get(), grey.get()}, options);
    imagefiles::SaveImageFile(folder.File("photo.jpg"), {colour.get()}, options);

    const ProcessResult result =
        RunProcess({DESCREEN_PROGRAM, "--out-dir", folder.File("out"), folder.File("pages.tif"), folder.File("photo.jpg")});
    ASSERT_EQ(result.exit_status, 0) << Describe(result);
    // The counter runs over the files, not the pages: the two-page TIFF and the JPEG make two.
    EXPECT_THAT(result.standard_error, HasSubstr("[2/2] " + folder.File("photo.jpg")));
    for (unsigned page = 0; page < 2; ++page)
    {
        SCOPED_TRACE("page " + std::to_string(page + 1));
        const imagefiles::LoadedImage input = Load(folder.File("pages.tif"), page);
        const imagefiles::LoadedImage output = Load(folder.File("out/pages.tif"), page);
        EXPECT_EQ(output.page_count, 2u);
        EXPECT_EQ(output.icc_profile, options.icc_profile);
        EXPECT_EQ(output.bitmap->resolution, input.bitmap->resolution);
        // Each page is compared with its own run of the engine, so nothing may carry over from the
        // first page to the second.
        const std::vector<unsigned char> expected = hosttest::DescreenDirectly(*input.bitmap);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), output.bitmap->pixels));
    }
    // No pixels are compared for the JPEG: its compression is lossy, so saving the result changes
    // the values once more. Size, resolution, format and profile must still survive exactly.
    const imagefiles::LoadedImage photo = Load(folder.File("out/photo.jpg"));
    EXPECT_EQ(photo.format, imagefiles::FileFormat::Jpeg);
    EXPECT_EQ(photo.icc_profile, options.icc_profile);
    EXPECT_EQ(photo.bitmap->width, 120u);
    EXPECT_EQ(photo.bitmap->resolution, 300u);
}

// On Linux the C library keeps a named POSIX semaphore as a file "sem." plus its name in /dev/shm,
// so a look at the file system tells whether it exists without opening it. The name ends in the
// process id, which keeps programs that run at the same time apart.
bool CancelEventExists(int process_id)
{
    return hosttest::FileExists("/dev/shm/sem.IMAGEENG_CANCELED_EVENT_" + std::to_string(process_id));
}

// The plug-in's command waits at each progress point for the cancel event,
// so a large image runs for seconds there.
class DescreenInterrupt : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Large enough that the descreening runs for seconds.
        const imagefiles::BitmapPtr page = hosttest::PatternBitmap(3000, 2000, FORMAT_RGB, 600);
        imagefiles::SaveOptions options;
        // Without compression the 3000 x 2000 RGB page is 18,000,000 bytes of plain pixels, so
        // little of the running time goes into reading it and the signals arrive during the
        // descreening.
        options.tiff_compression = imagefiles::TiffCompression::None;
        imagefiles::SaveImageFile(m_inputs.File("large.tif"), {page.get()}, options);
    }

    // Also takes the child's error text, so that m_outputs holds nothing but what the program
    // itself writes and can be checked for being empty.
    TemporaryFolder m_inputs;
    TemporaryFolder m_outputs;
};

TEST_F(DescreenInterrupt, CancelsWithStatus130AndLeavesNothingBehind)
{
    hosttest::ChildProcess child({DESCREEN_PROGRAM, "--plugin", ZET_DESCREEN_PLUGIN_FILE, "--out-dir", m_outputs.Path(),
                                  m_inputs.File("large.tif")},
                                 m_inputs.File("errors"));
    // The signal may only be sent once the engine is at work; earlier it would hit the start of
    // the program. WaitForError also gives false when the child ends too soon, and the error text
    // then explains why.
    ASSERT_TRUE(child.WaitForError("Descreen: 4%", 60000)) << hosttest::ReadFileText(m_inputs.File("errors"));
    // Without this check, the one at the end would also pass if the event had never been created
    // or had another name.
    EXPECT_TRUE(CancelEventExists(child.Id()));
    kill(child.Id(), SIGINT);
    // 130 is 128 + SIGINT, which is 2: the status a shell shows for an interrupted command.
    EXPECT_EQ(child.Wait(), 130);
    const std::string errors = hosttest::ReadFileText(m_inputs.File("errors"));
    EXPECT_THAT(errors, HasSubstr("Descreen: cancelled"));
    EXPECT_THAT(errors, HasSubstr("interrupted"));
    EXPECT_TRUE(m_outputs.Entries().empty());
    // The child has ended and been waited for; its id now only serves to form the semaphore's
    // name.
    EXPECT_FALSE(CancelEventExists(child.Id()));
}

TEST_F(DescreenInterrupt, ASecondInterruptEndsAtOnce)
{
    hosttest::ChildProcess child({DESCREEN_PROGRAM, "--plugin", ZET_DESCREEN_PLUGIN_FILE, "--out-dir", m_outputs.Path(),
                                  m_inputs.File("large.tif")},
                                 m_inputs.File("errors"));
    ASSERT_TRUE(child.WaitForError("Descreen: 2%", 60000)) << hosttest::ReadFileText(m_inputs.File("errors"));
    // Sent back to back, without waiting for a sign that the first one was noticed. The test then
    // asks for the status and the clean-up only, not for the messages, since a program that ends
    // at once need not get to print them.
    kill(child.Id(), SIGINT);
    kill(child.Id(), SIGINT);
    EXPECT_EQ(child.Wait(), 130);
    EXPECT_TRUE(m_outputs.Entries().empty());
    EXPECT_FALSE(CancelEventExists(child.Id()));
}

TEST_F(DescreenInterrupt, ATerminationSignalStillRemovesTheCancelEvent)
{
    hosttest::ChildProcess child({DESCREEN_PROGRAM, "--plugin", ZET_DESCREEN_PLUGIN_FILE, "--out-dir", m_outputs.Path(),
                                  m_inputs.File("large.tif")},
                                 m_inputs.File("errors"));
    ASSERT_TRUE(child.WaitForError("Descreen: 2%", 60000)) << hosttest::ReadFileText(m_inputs.File("errors"));
    kill(child.Id(), SIGTERM);
    // 128 + 15 gives 143. ExitStatusOf yields this number both for a child that the signal killed
    // and for one that exits with that status itself.
    EXPECT_EQ(child.Wait(), 128 + SIGTERM);
    EXPECT_TRUE(m_outputs.Entries().empty());
    // A named semaphore outlives its process until it is unlinked, so the program has to remove it
    // even when it is told to terminate.
    EXPECT_FALSE(CancelEventExists(child.Id()));
}

TEST(DescreenTool, GivesTheSameBytesWithAnyNumberOfThreads)
{
    TemporaryFolder folder;
    // Neither 2 nor 7 divides 257, so the rows cannot be shared out evenly among the threads. The
    // reference runs the image as one strip, since floor(257 / 50) is 5 and so below 8.
    const imagefiles::BitmapPtr page = hosttest::PatternBitmap(301, 257, FORMAT_RGB, 600);
    imagefiles::SaveImageFile(folder.File("in.png"), {page.get()}, imagefiles::SaveOptions());
    for (const char* threads : {"1", "2", "7"})
    {
        SCOPED_TRACE(std::string(threads) + " threads");
        const std::string output = folder.File(std::string("out-") + threads + ".png");
        const ProcessResult result = RunProcess({DESCREEN_PROGRAM, "--threads", threads, "-o", output, folder.File("in.png")});
        ASSERT_EQ(result.exit_status, 0) << Describe(result);
        EXPECT_THAT(result.standard_error, HasSubstr("Descreen: done"));
        // Each run is compared with the engine's own result and not with the run before. Since all
        // three must equal the same reference, they also equal one another.
        ExpectDescreenedCopy(folder.File("in.png"), output);
    }
}

TEST(DescreenTool, RunsSeveralFilesAtOnceAndCountsTheFailures)
{
    TemporaryFolder folder;
    std::vector<std::string> command = {DESCREEN_PROGRAM, "--jobs", "3", "--out-dir", folder.File("out")};
    // Even numbers become colour PNGs and odd ones TIFFs. Number 3 has the ending of a TIFF but
    // holds plain text, so it is the one failure among five.
    for (unsigned i = 0; i < 5; ++i)
    {
        const std::string name = folder.File("scan" + std::to_string(i) + (i % 2 ? ".tif" : ".png"));
        if (i == 3)
            hosttest::WriteFileText(name, "not an image");
        else
        {
            // Width and seed change with the number, for instance 90 pixels for scan0 and 94 for
            // scan4, so a result written under another file's name would be noticed.
            const imagefiles::BitmapPtr page = hosttest::PatternBitmap(90 + i, 120, i % 2 ? FORMAT_GRAY : FORMAT_RGB, 300, i);
            imagefiles::SaveImageFile(name, {page.get()}, imagefiles::SaveOptions());
        }
        command.push_back(name);
    }
    const ProcessResult result = RunProcess(command);
    // One bad file makes the whole run end with status 1, but the loop below requires that the
    // other four were still written.
    EXPECT_EQ(result.exit_status, 1) << Describe(result);
    EXPECT_THAT(result.standard_error, HasSubstr("cannot load '" + folder.File("scan3.tif") + "'"));
    EXPECT_THAT(result.standard_error, HasSubstr("1 of 5 file(s) failed"));
    for (unsigned i = 0; i < 5; ++i)
    {
        if (i == 3)
            continue;
        const std::string name = "scan" + std::to_string(i) + (i % 2 ? ".tif" : ".png");
        SCOPED_TRACE(name);
        // Files that run at once may finish in any order, so each line is looked for by itself and
        // no order is expected.
        EXPECT_THAT(result.standard_output, HasSubstr(folder.File(name) + " -> " + folder.File("out/" + name)));
        ExpectDescreenedCopy(folder.File(name), folder.File("out/" + name));
    }
    EXPECT_FALSE(hosttest::FileExists(folder.File("out/scan3.tif")));
}

TEST(DescreenTool, RefusesThreadsForThePluginsCommand)
{
    TemporaryFolder folder;
    hosttest::WriteFileText(folder.File("a.png"), "");
    // Two kinds of refusal: options that cannot be combined, where the message says "excludes",
    // and counts of 0, where it names the option.
    const UsageCase cases[] = {
        {{"--plugin", ZET_DESCREEN_PLUGIN_FILE, "--threads", "2", folder.File("a.png")}, 2, "excludes"},
        {{"--plugin", ZET_DESCREEN_PLUGIN_FILE, "--jobs", "2", folder.File("a.png")}, 2, "excludes"},
        {{"--threads", "0", folder.File("a.png")}, 2, "--threads"},
        {{"--jobs", "0", folder.File("a.png")}, 2, "--jobs"},
        {{"--demo", folder.Path(), "--threads", "2"}, 2, "excludes"},
    };
    for (const UsageCase& usage : cases)
    {
        std::vector<std::string> command = {DESCREEN_PROGRAM};
        command.insert(command.end(), usage.arguments.begin(), usage.arguments.end());
        const ProcessResult result = RunProcess(command);
        SCOPED_TRACE(Describe(result));
        EXPECT_EQ(result.exit_status, usage.expected_status);
        EXPECT_THAT(result.standard_output + result.standard_error, HasSubstr(usage.expected_text));
    }
}

// Ctrl-C while several files run at once: the files already written stay,
// complete; nothing half-written is left.
TEST(DescreenTool, AnInterruptStopsAllFilesWithStatus130)
{
    TemporaryFolder inputs;
    TemporaryFolder outputs;
    const imagefiles::BitmapPtr page = hosttest::PatternBitmap(3000, 2000, FORMAT_RGB, 600);
    imagefiles::SaveOptions options;
    options.tiff_compression = imagefiles::TiffCompression::None;
    imagefiles::SaveImageFile(inputs.File("large.tif"), {page.get()}, options);
    std::vector<std::string> command = {DESCREEN_PROGRAM, "--jobs", "2", "--out-dir", outputs.Path()};
    for (int i = 0; i < 16; ++i)
    {
        const std::string name = inputs.File("copy" + std::to_string(i) + ".tif");
        // Hard links give sixteen input names for a single file on disk, in place of sixteen
        // copies of 18 MB. Each name still leads to an output of its own.
        ASSERT_EQ(link(inputs.File("large.tif").c_str(), name.c_str()), 0);
        command.push_back(name);
    }
    hosttest::ChildProcess child(command, inputs.File("errors"));
    // The first "done" shows that a file has passed through the engine, while with two jobs for
    // sixteen files others have yet to start.
    ASSERT_TRUE(child.WaitForError("Descreen: done", 60000)) << hosttest::ReadFileText(inputs.File("errors"));
    kill(child.Id(), SIGINT);
    EXPECT_EQ(child.Wait(), 130);
    EXPECT_THAT(hosttest::ReadFileText(inputs.File("errors")), HasSubstr("descreen: interrupted"));
    const std::vector<std::string> written = outputs.Entries();
    // Fewer than sixteen outputs show that the interrupt cut the run short. None at all is allowed
    // too, since the signal may arrive before the first file is saved.
    EXPECT_LT(written.size(), 16u);
    for (const std::string& name : written)
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(name.find(".partial"), std::string::npos);
        // Each file that stayed must load and have the full 2000 rows; the right name alone is not
        // enough.
        EXPECT_EQ(Load(outputs.File(name)).bitmap->height, 2000u);
    }
}

// Mean absolute difference of horizontal neighbours: the screen's dots make it large.
double Roughness(const BitmapData& image, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1)
{
    // Neighbours are one pixel apart, so in RGB a byte is compared with the byte three further on,
    // which belongs to the same colour.
    const unsigned channels = image.pixel_format == FORMAT_RGB ? 3 : 1;
    double sum = 0.0;
    // The area includes x0 and y0 but not x1 and y1. The inner loop stops early enough for the
    // right-hand neighbour to lie inside too: for columns 60 to 460 in RGB, x runs from 180 to
    // 1376 and the last neighbour is byte 1379.
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0 * channels; x + channels < x1 * channels; ++x)
            sum += std::abs(image.pixels[y * image.stride + x] - image.pixels[y * image.stride + x + channels]);
    // The area must not be empty, as its size is the divisor. It counts 400 pixels for the 399
    // pairs in such a row, so values should only be compared between areas of the same size.
    return sum / ((y1 - y0) * (x1 - x0) * channels);
}

TEST(DescreenTool, DemoWritesTheScreenedPageItsDescreeningAndAComparison)
{
    TemporaryFolder folder;
    // Neither "demo" nor "out" exists yet, so the program has to create both levels.
    const std::string demo = folder.File("demo/out");
    const ProcessResult result = RunProcess({DESCREEN_PROGRAM, "--demo", demo});
    ASSERT_EQ(result.exit_status, 0) << Describe(result);
    for (const char* colour : {"colour", "grey"})
    {
        SCOPED_TRACE(colour);
        const std::string base = demo + "/" + colour;
        EXPECT_THAT(result.standard_output, HasSubstr(base + "-comparison.png"));
        const imagefiles::LoadedImage screened = Load(base + "-screened.png");
        const imagefiles::LoadedImage descreened = Load(base + "-descreened.png");
        const imagefiles::LoadedImage comparison = Load(base + "-comparison.png");
        EXPECT_EQ(screened.bitmap->resolution, 600u);
        EXPECT_EQ(screened.bitmap->pixel_format, std::string(colour) == "grey" ? FORMAT_GRAY : FORMAT_RGB);
        // PNG keeps the pixels exactly, so the saved screened page can go through the engine again
        // and must give the saved result byte for byte.
        const std::vector<unsigned char> expected = hosttest::DescreenDirectly(*screened.bitmap);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), descreened.bitmap->pixels));
        // The photo area loses most of its dot pattern.
        EXPECT_LT(Roughness(*descreened.bitmap, 60, 120, 460, 420), 0.5 * Roughness(*screened.bitmap, 60, 120, 460, 420));
        // The comparison has to be wide enough for two pages side by side with some space left,
        // and taller than one page.
        EXPECT_GT(comparison.bitmap->width, 2 * screened.bitmap->width);
        EXPECT_GT(comparison.bitmap->height, screened.bitmap->height);
    }
}

// The parameter is the path of a host program. The same script runs in each of them and must give
// the same image.
class ImageengRuntimes : public ::testing::TestWithParam<const char*>
{
};

TEST_P(ImageengRuntimes, RunAScriptThatDescreensASample)
{
    const std::string sample = std::string(DESCREEN_SAMPLES_DIR) + "/color-300dpi-150lpi.png";
    if (!hosttest::FileExists(sample))
        GTEST_SKIP() << "no sample scans in " << DESCREEN_SAMPLES_DIR;
    TemporaryFolder folder;
    // The host passes the arguments after the script as "...". The script asks for jit.version
    // first because LuaJIT also gives "Lua 5.1" as its _VERSION, which would not tell the two
    // apart. print puts a tab between its values, hence the tab in the expected text.
    hosttest::WriteFileText(folder.File("run.lua"), R"lua(
        local input, output = ...
        local scan = LoadBitmap(input)
        local result = Descreen(scan)
        assert(result, "Descreen gave no image")
        SaveBitmap(result, output)
        print("runtime", jit and jit.version or _VERSION)
    )lua");
    const ProcessResult result = RunProcess({GetParam(), folder.File("run.lua"), sample, folder.File("out.png")});
    ASSERT_EQ(result.exit_status, 0) << Describe(result);
    EXPECT_THAT(result.standard_output, HasSubstr("registered - Descreen plug-in"));
    EXPECT_THAT(result.standard_output, HasSubstr(std::string(GetParam()).find("luajit") != std::string::npos
                                                      ? "runtime\tLuaJIT"
                                                      : "runtime\tLua 5.1"));
    // The script's way through the plug-in is held to the same reference as the descreen program,
    // so both must agree with the engine.
    ExpectDescreenedCopy(sample, folder.File("out.png"));
}

INSTANTIATE_TEST_SUITE_P(Hosts, ImageengRuntimes, ::testing::Values(IMAGEENG_PROGRAM, IMAGEENG_LUAJIT_PROGRAM),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // The name is derived from the path, as is the expected runtime in
                             // the test. Exactly one of the two paths may contain "luajit", or
                             // both tests would get the same name.
                             return std::string(info.param).find("luajit") != std::string::npos ? "LuaJit" : "Lua51";
                         });

TEST(Imageeng, ReportsScriptErrorsAndUsage)
{
    TemporaryFolder folder;
    // The path is placed between single quotes in the script, so it must contain neither a quote
    // nor a backslash.
    hosttest::WriteFileText(folder.File("fails.lua"), "LoadBitmap('" + folder.File("absent.tif") + "')");
    ProcessResult result = RunProcess({IMAGEENG_PROGRAM, folder.File("fails.lua")});
    EXPECT_EQ(result.exit_status, 1) << Describe(result);
    EXPECT_THAT(result.standard_error, HasSubstr("imageeng: cannot load '" + folder.File("absent.tif") + "'"));

    // Options after the script are the script's own.
    hosttest::WriteFileText(folder.File("echo.lua"), "print(table.concat({...}, ' '), arg[2])");
    result = RunProcess({IMAGEENG_PROGRAM, folder.File("echo.lua"), "--plugin", "x", "-v"});
    EXPECT_EQ(result.exit_status, 0) << Describe(result);
    // The script sees "--plugin", "x" and "-v" as its arguments 1 to 3, so arg[2] is "x". If the
    // host took the option for itself, it would look for a plug-in named x.
    EXPECT_THAT(result.standard_output, HasSubstr("--plugin x -v\tx"));

    // Without a script there is nothing to run, which is a usage error with status 2.
    result = RunProcess({IMAGEENG_PROGRAM});
    EXPECT_EQ(result.exit_status, 2) << Describe(result);
    // Before the script, --plugin belongs to the host. The script would fail as well, but with a
    // message about the image; the check asks for the one about the plug-in.
    result = RunProcess({IMAGEENG_PROGRAM, "--plugin", folder.File("absent.so"), folder.File("fails.lua")});
    EXPECT_EQ(result.exit_status, 1) << Describe(result);
    EXPECT_THAT(result.standard_error, HasSubstr("cannot load the plug-in"));
}
}
