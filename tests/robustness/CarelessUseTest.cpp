// The descreen tool the way a careless user and a full disk try it: outputs
// that cannot be written, inputs replaced in place, two runs on one output,
// links in the way, and what a quiet run prints.
#include "HostTestSupport.h"
#include "ImageFile.h"
#include "TemporaryOutput.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

using hosttest::ProcessResult;
using hosttest::ReadFileText;
using hosttest::RunProcess;
using hosttest::TemporaryFolder;
using ::testing::HasSubstr;
using Names = std::vector<std::string>;

namespace
{
void SaveUncompressed(const std::string& path, std::uint32_t width, std::uint32_t height, PixelFormat format,
                      unsigned seed = 1)
{
    const imagefiles::BitmapPtr page = hosttest::PatternBitmap(width, height, format, 300, seed);
    imagefiles::SaveOptions options;
    options.tiff_compression = imagefiles::TiffCompression::None;
    imagefiles::SaveImageFile(path, {page.get()}, options);
}

std::string Describe(const ProcessResult& result)
{
    return "exit " + std::to_string(result.exit_status) + "\nstdout:\n" + result.standard_output + "\nstderr:\n" +
           result.standard_error;
}

// What the tool writes for the input when nothing is in its way.
std::string ExpectedOutput(const std::string& input, const std::string& name)
{
    TemporaryFolder folder;
    const std::string output = folder.File(name);
    const ProcessResult run = RunProcess({DESCREEN_PROGRAM, "-q", input, "-o", output});
    EXPECT_EQ(run.exit_status, 0) << Describe(run);
    return ReadFileText(output);
}

// A small grey PNG, an RGB TIFF of a few hundred kilobytes, and a PNG between.
class OutputTrouble : public testing::Test
{
protected:
    void SetUp() override
    {
        // Readable by the unprivileged user of the read-only case.
        chmod(inputs.Path().c_str(), 0755);
        SaveUncompressed(inputs.File("small.png"), 24, 20, FORMAT_GRAY, 1);
        SaveUncompressed(inputs.File("large.tif"), 300, 300, FORMAT_RGB, 2);
        SaveUncompressed(inputs.File("medium.png"), 60, 50, FORMAT_RGB, 3);
        for (const char* name : {"small.png", "large.tif", "medium.png"})
            originals.push_back(ReadFileText(inputs.File(name)));
    }

    std::vector<std::string> Inputs() const
    {
        return {inputs.File("small.png"), inputs.File("large.tif"), inputs.File("medium.png")};
    }

    void ExpectInputsUntouched() const
    {
        EXPECT_EQ(inputs.Entries(), (Names{"large.tif", "medium.png", "small.png"}));
        const std::vector<std::string> paths = Inputs();
        for (std::size_t i = 0; i < paths.size(); ++i)
            EXPECT_EQ(ReadFileText(paths[i]), originals[i]) << paths[i];
    }

    TemporaryFolder inputs;
    std::vector<std::string> originals;
};

// A file-size limit of 64 KiB stops the 270 KB TIFF in the middle of its
// write: the tool reports it and goes on with the other files. The signal
// of the limit is left as it is; the tool itself makes it a write error.
TEST_F(OutputTrouble, FileSystemFullInTheMiddleOfAWriteFailsOnlyThatFile)
{
    TemporaryFolder outputs;
    std::vector<std::string> command = {"/usr/bin/prlimit", "--fsize=65536", DESCREEN_PROGRAM, "-q", "--jobs", "2",
                                        "--out-dir", outputs.Path()};
    for (const std::string& input : Inputs())
        command.push_back(input);
    const ProcessResult run = RunProcess(command);
    EXPECT_EQ(run.exit_status, 1) << Describe(run);
    EXPECT_THAT(run.standard_error, HasSubstr("cannot save '" + outputs.File("large.tif") + "': "));
    EXPECT_THAT(run.standard_error, HasSubstr("File too large"));
    EXPECT_THAT(run.standard_error, HasSubstr("1 of 3 file(s) failed"));
    EXPECT_EQ(outputs.Entries(), (Names{"medium.png", "small.png"}));
    EXPECT_EQ(ReadFileText(outputs.File("small.png")), ExpectedOutput(inputs.File("small.png"), "small.png"));
    EXPECT_EQ(ReadFileText(outputs.File("medium.png")), ExpectedOutput(inputs.File("medium.png"), "medium.png"));
    ExpectInputsUntouched();
}

// As root, permissions do not stop a write: the tool then runs as nobody.
TEST_F(OutputTrouble, ReadOnlyOutputFolderFailsEveryFileWithItsReason)
{
    TemporaryFolder outputs;
    chmod(outputs.Path().c_str(), 0555);
    std::vector<std::string> command;
    if (geteuid() == 0)
        command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    for (const std::string& part : {std::string(DESCREEN_PROGRAM), std::string("-q"), std::string("--out-dir"),
                                    outputs.Path()})
        command.push_back(part);
    for (const std::string& input : Inputs())
        command.push_back(input);
    const ProcessResult run = RunProcess(command);
    chmod(outputs.Path().c_str(), 0755);
    EXPECT_EQ(run.exit_status, 1) << Describe(run);
    for (const char* name : {"small.png", "large.tif", "medium.png"})
        EXPECT_THAT(run.standard_error,
                    HasSubstr("cannot save '" + outputs.File(name) + "': cannot create a file in its folder: "
                                                                     "Permission denied"));
    EXPECT_THAT(run.standard_error, HasSubstr("3 of 3 file(s) failed"));
    EXPECT_EQ(outputs.Entries(), Names{});
    ExpectInputsUntouched();
}

// The first input is a pipe: the tool waits on it after making the output
// folder, so the folder can be removed at a known moment. The pipe then
// gives an empty file, and the other outputs have no folder to go to.
TEST_F(OutputTrouble, OutputFolderRemovedWhileTheToolRunsFailsTheRemainingFiles)
{
    TemporaryFolder work;
    const std::string outputs = work.File("out");
    const std::string pipe = work.File("first.png");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::vector<std::string> command = {DESCREEN_PROGRAM, "-q", "--out-dir", outputs, pipe};
    for (const std::string& input : Inputs())
        command.push_back(input);
    hosttest::ChildProcess child(command, work.File("errors"));
    // Opening for writing returns once the tool opened the pipe for reading.
    const int writer = open(pipe.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    EXPECT_TRUE(hosttest::FileExists(outputs));
    EXPECT_EQ(rmdir(outputs.c_str()), 0);
    close(writer);
    EXPECT_EQ(child.Wait(), 1);
    const std::string errors = ReadFileText(work.File("errors"));
    EXPECT_THAT(errors, HasSubstr("cannot load '" + pipe + "'"));
    for (const char* name : {"small.png", "large.tif", "medium.png"})
        EXPECT_THAT(errors, HasSubstr("cannot save '" + outputs + "/" + name +
                                      "': cannot create a file in its folder: No such file or directory"));
    EXPECT_THAT(errors, HasSubstr("4 of 4 file(s) failed"));
    EXPECT_EQ(work.Entries(), (Names{"errors", "first.png"}));
    ExpectInputsUntouched();
}

TEST_F(OutputTrouble, SameInputAndOutputIsAUsageErrorWithoutInPlace)
{
    const ProcessResult run = RunProcess({DESCREEN_PROGRAM, inputs.File("small.png"), "-o", inputs.File("small.png")});
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_THAT(run.standard_error, HasSubstr("would replace it"));
    EXPECT_THAT(run.standard_error, HasSubstr("--in-place"));
    ExpectInputsUntouched();
}

TEST_F(OutputTrouble, InPlaceReplacesEachInputWithItsDescreenedFile)
{
    std::vector<std::string> expected;
    for (const std::string& input : Inputs())
        expected.push_back(ExpectedOutput(input, input.substr(input.find_last_of('/') + 1)));
    std::vector<std::string> command = {DESCREEN_PROGRAM, "-q", "--in-place", "--jobs", "2"};
    for (const std::string& input : Inputs())
        command.push_back(input);
    // A private scan stays private.
    ASSERT_EQ(chmod(inputs.File("medium.png").c_str(), 0600), 0);
    const ProcessResult run = RunProcess(command);
    EXPECT_EQ(run.exit_status, 0) << Describe(run);
    EXPECT_EQ(inputs.Entries(), (Names{"large.tif", "medium.png", "small.png"}));
    struct stat status{};
    ASSERT_EQ(stat(inputs.File("medium.png").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(ReadFileText(Inputs()[i]), expected[i]) << Inputs()[i];
    for (const std::vector<std::string>& usage :
         {std::vector<std::string>{"--in-place", "-o", "x.png"}, {"--in-place", "--out-dir", "x"}})
    {
        std::vector<std::string> bad = {DESCREEN_PROGRAM, inputs.File("small.png")};
        bad.insert(bad.end(), usage.begin(), usage.end());
        EXPECT_EQ(RunProcess(bad).exit_status, 2);
    }
}

// The plug-in's command waits at each progress point, so a page of this size
// is still being filtered when the signal comes.
class InPlaceInterrupt : public testing::TestWithParam<int>
{
};

TEST_P(InPlaceInterrupt, LeavesTheOriginal)
{
    TemporaryFolder folder;
    const std::string input = folder.File("scan.tif");
    SaveUncompressed(input, 3000, 2000, FORMAT_RGB);
    const std::string original = ReadFileText(input);
    hosttest::ChildProcess child({DESCREEN_PROGRAM, "--plugin", ZET_DESCREEN_PLUGIN_FILE, "--in-place", input},
                                 folder.File("errors"));
    ASSERT_TRUE(child.WaitForError("Descreen: 4%", 60000)) << ReadFileText(folder.File("errors"));
    kill(child.Id(), GetParam());
    EXPECT_EQ(child.Wait(), GetParam() == SIGINT ? 130 : 128 + GetParam());
    EXPECT_EQ(ReadFileText(input), original);
    // Ctrl-C also removes the temporary file; a kill cannot.
    if (GetParam() == SIGINT)
    {
        EXPECT_EQ(folder.Entries(), (Names{"errors", "scan.tif"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, InPlaceInterrupt, testing::Values(SIGINT, SIGKILL),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == SIGINT ? std::string("CtrlC") : std::string("Kill");
                         });

// Two runs at once on the same output: each renames its complete file into
// place, so one of the two complete files remains, never a mixture.
TEST(ConcurrentRuns, OnOneOutputLeaveOneCompleteFile)
{
    TemporaryFolder folder;
    SaveUncompressed(folder.File("a.tif"), 600, 400, FORMAT_RGB, 4);
    SaveUncompressed(folder.File("b.tif"), 500, 300, FORMAT_GRAY, 5);
    const std::string a = ExpectedOutput(folder.File("a.tif"), "out.tif");
    const std::string b = ExpectedOutput(folder.File("b.tif"), "out.tif");
    for (int round = 0; round < 3; ++round)
    {
        hosttest::ChildProcess first({DESCREEN_PROGRAM, "-q", folder.File("a.tif"), "-o", folder.File("out.tif")},
                                     folder.File("errors-a"));
        hosttest::ChildProcess second({DESCREEN_PROGRAM, "-q", folder.File("b.tif"), "-o", folder.File("out.tif")},
                                      folder.File("errors-b"));
        EXPECT_EQ(first.Wait(), 0);
        EXPECT_EQ(second.Wait(), 0);
        const std::string result = ReadFileText(folder.File("out.tif"));
        EXPECT_TRUE(result == a || result == b) << "a mixture of " << result.size() << " bytes";
        EXPECT_EQ(folder.Entries(), (Names{"a.tif", "b.tif", "errors-a", "errors-b", "out.tif"}));
    }
}

// An output that is a link is replaced by the new file; what the link points
// to stays as it was. A link to the input is the input: refused.
TEST(OutputLink, IsReplacedAndItsTargetLeftAlone)
{
    TemporaryFolder folder;
    SaveUncompressed(folder.File("in.png"), 40, 30, FORMAT_RGB);
    hosttest::WriteFileText(folder.File("precious.png"), "keep me");
    ASSERT_EQ(symlink(folder.File("precious.png").c_str(), folder.File("out.png").c_str()), 0);
    const ProcessResult run = RunProcess({DESCREEN_PROGRAM, "-q", folder.File("in.png"), "-o", folder.File("out.png")});
    EXPECT_EQ(run.exit_status, 0) << Describe(run);
    struct stat status{};
    ASSERT_EQ(lstat(folder.File("out.png").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(ReadFileText(folder.File("out.png")), ExpectedOutput(folder.File("in.png"), "out.png"));
    EXPECT_EQ(ReadFileText(folder.File("precious.png")), "keep me");

    ASSERT_EQ(symlink(folder.File("in.png").c_str(), folder.File("in-link.png").c_str()), 0);
    const std::string input = ReadFileText(folder.File("in.png"));
    const ProcessResult refused =
        RunProcess({DESCREEN_PROGRAM, "-q", folder.File("in.png"), "-o", folder.File("in-link.png")});
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_THAT(refused.standard_error, HasSubstr("would replace it"));
    EXPECT_EQ(ReadFileText(folder.File("in.png")), input);
}

// The engine's diagnostics reach a user of the tool only when asked for;
// imageeng, the host of script authors, keeps showing them.
class DebugConsole : public testing::Test
{
protected:
    void SetUp() override
    {
        unsetenv("OSTREVIK_DEBUG_CONSOLE");
        SaveUncompressed(folder.File("in.png"), 40, 30, FORMAT_RGB);
    }

    ProcessResult Descreen(const std::vector<std::string>& options)
    {
        std::vector<std::string> command = {DESCREEN_PROGRAM};
        command.insert(command.end(), options.begin(), options.end());
        command.push_back(folder.File("in.png"));
        command.push_back("-o");
        command.push_back(folder.File("out.png"));
        return RunProcess(command);
    }

    TemporaryFolder folder;
    const std::string announcement = "Module ImageProcessing";
};

TEST_F(DebugConsole, QuietRunOfAGoodFilePrintsNothingAtAll)
{
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"-q"}, {"-q", "--plugin", ZET_DESCREEN_PLUGIN_FILE}})
    {
        SCOPED_TRACE(options.size());
        const ProcessResult run = Descreen(options);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.standard_output, "");
        EXPECT_EQ(run.standard_error, "");
    }
    EXPECT_THAT(Descreen({}).standard_error, Not(HasSubstr(announcement)));
}

TEST_F(DebugConsole, IsShownWhenAskedForByOptionOrEnvironment)
{
    EXPECT_THAT(Descreen({"-q", "--debug-console"}).standard_error, HasSubstr(announcement));
    EXPECT_THAT(Descreen({"-q", "--plugin", ZET_DESCREEN_PLUGIN_FILE, "--debug-console"}).standard_error,
                HasSubstr(announcement));

    const std::string file = folder.File("console.txt");
    const ProcessResult to_file = Descreen({"-q", "--debug-console=" + file});
    EXPECT_EQ(to_file.standard_error, "");
    EXPECT_THAT(ReadFileText(file), HasSubstr(announcement));

    const std::string from_environment = folder.File("environment.txt");
    setenv("OSTREVIK_DEBUG_CONSOLE", from_environment.c_str(), 1);
    const ProcessResult by_environment = Descreen({"-q"});
    unsetenv("OSTREVIK_DEBUG_CONSOLE");
    EXPECT_EQ(by_environment.standard_error, "");
    EXPECT_THAT(ReadFileText(from_environment), HasSubstr(announcement));
}

TEST_F(DebugConsole, ImageengKeepsShowingIt)
{
    hosttest::WriteFileText(folder.File("run.lua"), "function CallBack() end\n"
                                                    "local scan = LoadBitmap(...)\n"
                                                    "assert(Descreen(scan))\n");
    const ProcessResult run = RunProcess({IMAGEENG_PROGRAM, folder.File("run.lua"), folder.File("in.png")});
    EXPECT_EQ(run.exit_status, 0) << Describe(run);
    EXPECT_THAT(run.standard_error, HasSubstr(announcement));
}
}

namespace
{
// imageeng copied into a folder of its own, so that none of its default
// places holds the plug-in; the working folder below it does.
TEST(PluginSearch, NeverLoadsFromTheWorkingFolderOrAnEmptyEntryUnasked)
{
    TemporaryFolder folder;
    const std::string program = folder.File("imageeng");
    hosttest::WriteFileText(program, ReadFileText(IMAGEENG_PROGRAM));
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.File("work").c_str(), 0755), 0);
    hosttest::WriteFileText(folder.File("work/libzet_Descreen.so"), ReadFileText(ZET_DESCREEN_PLUGIN_FILE));
    hosttest::WriteFileText(folder.File("work/run.lua"), "print(type(Descreen))\n");
    const auto run_in_work_folder = [&](const char* search_path) {
        std::string command = "cd '" + folder.File("work") + "' && ";
        command += search_path ? std::string("IMAGEENG_PLUGIN_PATH='") + search_path + "' " : "unset IMAGEENG_PLUGIN_PATH; ";
        command += "exec ../imageeng run.lua";
        return RunProcess({"/bin/sh", "-c", command});
    };
    for (const char* search_path : {static_cast<const char*>(nullptr), "", ":", "::"})
    {
        SCOPED_TRACE(search_path ? std::string("IMAGEENG_PLUGIN_PATH='") + search_path + "'" : "unset");
        const ProcessResult run = run_in_work_folder(search_path);
        EXPECT_EQ(run.exit_status, 1) << Describe(run);
        EXPECT_THAT(run.standard_error, HasSubstr("cannot find the plug-in libzet_Descreen.so"));
        EXPECT_THAT(run.standard_error, Not(HasSubstr("\n  libzet_Descreen.so")));
        EXPECT_THAT(run.standard_error, Not(HasSubstr("\n  ./")));
    }
    // Named, the working folder is used.
    const ProcessResult asked = run_in_work_folder(".");
    EXPECT_EQ(asked.exit_status, 0) << Describe(asked);
    EXPECT_THAT(asked.standard_output, HasSubstr("function"));
}
}

namespace
{
// Someone with rights in the output's folder swaps the temporary file for a
// link while it is being written: the writer still fills the file it
// created, the link's target stays as it was, and the swapped name is not
// put in the target's place.
TEST(TemporaryOutputFile, IsNeverWrittenThroughALinkPutInItsPlace)
{
    TemporaryFolder folder;
    hosttest::WriteFileText(folder.File("victim"), "keep me");
    imagefiles::TemporaryOutput output(folder.File("out.png"));
    Names entries = folder.Entries();
    ASSERT_EQ(entries.size(), 2u);
    const std::string temporary = folder.File(entries[0] == "victim" ? entries[1] : entries[0]);
    ASSERT_EQ(unlink(temporary.c_str()), 0);
    ASSERT_EQ(symlink(folder.File("victim").c_str(), temporary.c_str()), 0);

    FILE* file = std::fopen(output.Path().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("new pixels", file);
    std::fclose(file);
    EXPECT_EQ(ReadFileText(folder.File("victim")), "keep me");
    EXPECT_THROW(output.Commit(), imagefiles::ImageFileError);
    EXPECT_FALSE(hosttest::FileExists(folder.File("out.png")));
}
}
