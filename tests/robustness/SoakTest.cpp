// Long runs: one descreen run over many small files, and one imageeng script
// that calls Descreen many times, cancelling every tenth call. Counts come
// from SOAK_FILES and SOAK_CALLS (scripts/soak.sh sets the full ones); the
// test command uses smaller ones.
#include "HostTestSupport.h"
#include "ImageFile.h"
#include "ResidentMemoryScript.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using hosttest::ProcessResult;
using hosttest::ReadFileText;
using hosttest::RunProcess;
using hosttest::TemporaryFolder;
using ::testing::HasSubstr;

namespace
{
#if defined(__SANITIZE_ADDRESS__)
const bool SANITIZED = true;
#else
const bool SANITIZED = false;
#endif

unsigned CountFromEnvironment(const char* name, unsigned fallback)
{
    const char* text = std::getenv(name);
    return text && std::atoi(text) > 0 ? static_cast<unsigned>(std::atoi(text)) : fallback;
}

struct Prototype
{
    std::string extension;
    std::uint32_t width, height;
    PixelFormat format;
};

// Mixed formats and sizes: under 400 rows one strip, from 400 rows fifty.
const Prototype PROTOTYPES[] = {
    {"png", 16, 12, FORMAT_GRAY}, {"png", 37, 29, FORMAT_RGB},  {"tif", 40, 30, FORMAT_RGB},
    {"tif", 23, 410, FORMAT_GRAY}, {"jpg", 48, 36, FORMAT_RGB}, {"jpg", 30, 20, FORMAT_GRAY},
    {"png", 9, 401, FORMAT_RGB},  {"tif", 64, 8, FORMAT_GRAY},
};
const unsigned PROTOTYPE_COUNT = sizeof PROTOTYPES / sizeof PROTOTYPES[0];
// Every 97th file is damaged in one of these ways.
const unsigned DAMAGED_EVERY = 97;

// Runs the program with a limit on open files; its exit status, output and
// peak resident memory.
struct LimitedRun
{
    ProcessResult result;
    long peak_kib = 0;
};

LimitedRun RunWithFileLimit(std::vector<std::string> command, unsigned open_files)
{
    command.insert(command.begin(), {"/usr/bin/prlimit", "--nofile=" + std::to_string(open_files)});
    LimitedRun run;
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    run.result = RunProcess(command);
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    // The largest child so far; each run here is larger than the ones before.
    run.peak_kib = after.ru_maxrss;
    return run;
}

class ManyFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        for (unsigned p = 0; p < PROTOTYPE_COUNT; ++p)
        {
            const Prototype& prototype = PROTOTYPES[p];
            const std::string path = prototypes.File("p" + std::to_string(p) + "." + prototype.extension);
            const imagefiles::BitmapPtr page =
                hosttest::PatternBitmap(prototype.width, prototype.height, prototype.format, 300, p + 1);
            imagefiles::SaveImageFile(path, {page.get()}, imagefiles::SaveOptions{});
            prototype_bytes.push_back(ReadFileText(path));
            // A single run of the tool on this file.
            const std::string single = prototypes.File("single" + std::to_string(p) + "." + prototype.extension);
            const ProcessResult run = RunProcess({DESCREEN_PROGRAM, "-q", path, "-o", single});
            ASSERT_EQ(run.exit_status, 0) << run.standard_error;
            expected_outputs.push_back(ReadFileText(single));
        }
    }

    // Writes count inputs into folder; their names in order.
    std::vector<std::string> MakeInputs(const TemporaryFolder& folder, unsigned count)
    {
        std::vector<std::string> names;
        for (unsigned i = 0; i < count; ++i)
        {
            const unsigned p = i % PROTOTYPE_COUNT;
            const std::string name = "f" + std::to_string(i) + "." + PROTOTYPES[p].extension;
            std::string bytes = prototype_bytes[p];
            if (i % DAMAGED_EVERY == DAMAGED_EVERY - 1)
            {
                const unsigned damage = i / DAMAGED_EVERY % 3;
                bytes = damage == 0 ? std::string() : damage == 1 ? bytes.substr(0, bytes.size() / 2)
                                                                  : std::string(200, 'x');
            }
            hosttest::WriteFileText(folder.File(name), bytes);
            names.push_back(name);
        }
        return names;
    }

    // One run of the tool over count files: every good file as a single run
    // gives it, every damaged one reported, nothing else in the folder.
    LimitedRun Soak(unsigned count, unsigned open_files)
    {
        TemporaryFolder inputs;
        TemporaryFolder outputs;
        const std::vector<std::string> names = MakeInputs(inputs, count);
        std::vector<std::string> command = {DESCREEN_PROGRAM, "-q", "--jobs", "8", "--threads", "1", "--out-dir",
                                            outputs.Path()};
        for (const std::string& name : names)
            command.push_back(inputs.File(name));
        const LimitedRun run = RunWithFileLimit(command, open_files);
        unsigned damaged = 0;
        for (unsigned i = 0; i < count; ++i)
        {
            const bool bad = i % DAMAGED_EVERY == DAMAGED_EVERY - 1;
            damaged += bad;
            const std::string output = outputs.File(names[i]);
            if (bad)
            {
                EXPECT_FALSE(hosttest::FileExists(output)) << names[i];
                EXPECT_THAT(run.result.standard_error, HasSubstr("cannot load '" + inputs.File(names[i]) + "'"));
            }
            else
            {
                EXPECT_EQ(ReadFileText(output), expected_outputs[i % PROTOTYPE_COUNT]) << names[i];
            }
        }
        EXPECT_EQ(outputs.Entries().size(), count - damaged);
        EXPECT_EQ(run.result.exit_status, damaged > 0 ? 1 : 0);
        EXPECT_THAT(run.result.standard_error,
                    HasSubstr(std::to_string(damaged) + " of " + std::to_string(count) + " file(s) failed"));
        return run;
    }

    TemporaryFolder prototypes;
    std::vector<std::string> prototype_bytes;
    std::vector<std::string> expected_outputs;
};

// Open files: with eight files at once and a limit of 48 descriptors, one
// descriptor kept per file would end the run after a few dozen files.
// Resident memory: the whole run may not need more than a run of a tenth
// of the files, give or take 16 MiB.
TEST_F(ManyFiles, OneRunDoesEveryGoodFileAsASingleRunWithFlatFilesAndMemory)
{
    const unsigned count = CountFromEnvironment("SOAK_FILES", 1000);
    const LimitedRun tenth = Soak(count / 10, 48);
    const LimitedRun whole = Soak(count, 48);
    std::printf("descreen over %u files: peak resident memory %ld KiB; over %u files: %ld KiB\n", count / 10,
                tenth.peak_kib, count, whole.peak_kib);
    if (!SANITIZED)
    {
        EXPECT_LE(whole.peak_kib, tenth.peak_kib + 16 * 1024);
    }
}

// Every tenth call finds the cancel event signalled by RequestCancel and
// gives nothing; the call after it completes, so the event was reset.
const char* const CANCELLING_SCRIPT = RESIDENT_KIB_FUNCTION R"(
local calls = tonumber((...))
local last_status
function CallBack(text) last_status = text end
local pid = io.open('/proc/self/stat'):read('*l'):match('^(%d+)')
local function open_files()
  local listing = io.popen('ls /proc/' .. pid .. '/fd | wc -l')
  local count = tonumber(listing:read('*a'))
  listing:close()
  return count
end
local source = NewBitmap(48, 40, 3, 600)
local pattern = {}
for i = 1, source:Stride() * 40 do pattern[i] = string.char((i * 37) % 256) end
SetPixels(source, table.concat(pattern))
local expected = Descreen(source)
local first_kib, first_files
for i = 1, calls do
  if i % 10 == 0 then assert(RequestCancel(), 'no cancel event') end
  local result = Descreen(source)
  if i % 10 == 0 then
    assert(result == nil and last_status == 'Descreen:FALSE', 'call ' .. i .. ' not cancelled: ' .. tostring(last_status))
  else
    assert(result and result:IsEqual(expected) and last_status == 'Descreen:OK', 'call ' .. i .. ': ' .. tostring(last_status))
    if i % 3 == 0 then result:Delete() end
  end
  if i == calls // 10 then
    collectgarbage('collect')
    first_kib, first_files = resident_kib(), open_files()
  end
end
collectgarbage('collect')
print('pid', pid)
print('resident', first_kib, resident_kib())
print('files', first_files, open_files())
)";

TEST(CancellingScript, ManyCallsKeepMemoryAndFilesFlatAndLeaveNoEvent)
{
    const unsigned calls = CountFromEnvironment("SOAK_CALLS", 300);
    TemporaryFolder folder;
    std::string script = CANCELLING_SCRIPT;
    // Lua 5.1 has no integer division.
    script.replace(script.find("calls // 10"), 11, "math.floor(calls / 10)");
    hosttest::WriteFileText(folder.File("soak.lua"), script);
    const ProcessResult run = RunProcess({IMAGEENG_PROGRAM, folder.File("soak.lua"), std::to_string(calls)});
    ASSERT_EQ(run.exit_status, 0) << run.standard_error;
    long pid = 0, first_kib = 0, last_kib = 0, first_files = 0, last_files = 0;
    ASSERT_EQ(std::sscanf(run.standard_output.c_str() + run.standard_output.find("pid"), "pid %ld", &pid), 1);
    ASSERT_EQ(std::sscanf(run.standard_output.c_str() + run.standard_output.find("resident"), "resident %ld %ld",
                          &first_kib, &last_kib),
              2);
    ASSERT_EQ(std::sscanf(run.standard_output.c_str() + run.standard_output.find("files"), "files %ld %ld",
                          &first_files, &last_files),
              2);
    std::printf("%u calls: resident memory %ld KiB after a tenth, %ld KiB at the end; open files %ld, %ld\n", calls,
                first_kib, last_kib, first_files, last_files);
    // A descriptor per call or per cancellation would add dozens; the
    // sanitizer runtime now and then holds one of its own for a moment.
    EXPECT_LE(last_files, first_files + 2);
    if (!SANITIZED)
    {
        EXPECT_LE(last_kib, first_kib + 1024);
    }
    EXPECT_FALSE(hosttest::FileExists("/dev/shm/sem.IMAGEENG_CANCELED_EVENT_" + std::to_string(pid)));
}
}
