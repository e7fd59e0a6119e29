// Helpers of the host tests: a private temporary folder, child processes
// with their output captured, and images made in memory.
#ifndef TESTS_HOST_HOST_TEST_SUPPORT_H
#define TESTS_HOST_HOST_TEST_SUPPORT_H

#include "ImageFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hosttest
{
// A fresh folder, removed with everything in it at the end of the test.
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    // Names of the entries, sorted.
    std::vector<std::string> Entries() const;

private:
    std::string m_path;
};

struct ProcessResult
{
    int exit_status = -1; // 128 + n when killed by signal n
    std::string standard_output;
    std::string standard_error;
};

// Runs the program with the arguments and waits for it.
ProcessResult RunProcess(const std::vector<std::string>& command);

// A started child whose standard error goes to a file.
class ChildProcess
{
public:
    ChildProcess(const std::vector<std::string>& command, const std::string& error_file);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int Id() const { return m_id; }
    // Waits until the error file contains the text or the child ended; false on timeout.
    bool WaitForError(const std::string& text, int timeout_milliseconds);
    int Wait();

private:
    int m_id;
    std::string m_error_file;
    bool m_waited = false;
};

std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);

// A bitmap filled with a deterministic pattern.
imagefiles::BitmapPtr PatternBitmap(std::uint32_t width, std::uint32_t height, PixelFormat format,
                                    std::uint32_t resolution, unsigned seed = 1);
// The pixels of each row without padding, row after row.
std::vector<unsigned char> RowBytesOf(const BitmapData& bitmap);
// A minimal well-formed ICC profile header for the colour space ("RGB " or "GRAY").
std::vector<unsigned char> SmallIccProfile(const char colour_space[4]);
}

#endif
