/*
 * Starts the programs under test, captures what they print and makes the files and images they
 * work on. RunProcess and ChildProcess share Start, which sends output to files instead of pipes,
 * so a child cannot block on a full pipe and its text can be read while it runs. RunProcess waits
 * for the end, whereas ChildProcess leaves the child running until Wait. The image and profile
 * makers compute their noise from fixed numbers, so the same arguments give the same bytes.
 */
#include "HostTestSupport.h"

#include "BitmapAllocation.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace hosttest
{
namespace
{
// std::remove deletes files as well as empty folders. A result other than 0 makes nftw stop its
// walk.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return std::remove(path);
}

// The pointers lead into the strings of the command, which must outlive the result. execv finds
// the end of the list by the closing null pointer.
std::vector<char*> ArgumentVector(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const std::string& argument : command)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Folds both ways of ending into one number, as shells do: an exit status stays as it is, and
// death by SIGTERM (15) becomes 143.
int ExitStatusOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Forks and execs with the three standard streams redirected to files.
int Start(const std::vector<std::string>& command, const std::string& output_file, const std::string& error_file)
{
    // Built before the fork, so the child has nothing left to allocate between fork and execv.
    std::vector<char*> argv = ArgumentVector(command);
    const pid_t child = fork();
    if (child == 0)
    {
        const int input = open("/dev/null", O_RDONLY);
        const int output = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int error = open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(input, STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
        dup2(error, STDERR_FILENO);
        // execv does not search PATH, so the command must start with a path. It returns only on
        // failure; _exit then ends the child without running the test program's exit handlers or
        // flushing its buffers a second time.
        execv(argv[0], argv.data());
        _exit(127);
    }
    return child;
}
}

TemporaryFolder::TemporaryFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/host-test-XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable buffer that ends
    // in a null.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_path = buffer.data();
}

TemporaryFolder::~TemporaryFolder()
{
    // FTW_DEPTH visits the contents before their folder, which must be empty to be removed.
    // FTW_PHYS removes symbolic links instead of following them.
    nftw(m_path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> TemporaryFolder::Entries() const
{
    std::vector<std::string> names;
    if (DIR* folder = opendir(m_path.c_str()))
    {
        while (const dirent* entry = readdir(folder))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        closedir(folder);
    }
    std::sort(names.begin(), names.end());
    return names;
}

ProcessResult RunProcess(const std::vector<std::string>& command)
{
    // Must live until both texts have been read, as its destructor deletes the files.
    TemporaryFolder streams;
    const int child = Start(command, streams.File("out"), streams.File("err"));
    int status = 0;
    waitpid(child, &status, 0);
    ProcessResult result;
    result.exit_status = ExitStatusOf(status);
    result.standard_output = ReadFileText(streams.File("out"));
    result.standard_error = ReadFileText(streams.File("err"));
    return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& command, const std::string& error_file)
    : m_id(Start(command, "/dev/null", error_file)), m_error_file(error_file)
{
}

ChildProcess::~ChildProcess()
{
    // Reached without a Wait when a failed ASSERT leaves the test early. The child is killed and
    // then waited for, so that no process stays behind.
    if (!m_waited)
    {
        kill(m_id, SIGKILL);
        Wait();
    }
}

bool ChildProcess::WaitForError(const std::string& text, int timeout_milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_milliseconds);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (ReadFileText(m_error_file).find(text) != std::string::npos)
            return true;
        int status = 0;
        if (waitpid(m_id, &status, WNOHANG) == m_id)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

int ChildProcess::Wait()
{
    int status = 0;
    waitpid(m_id, &status, 0);
    m_waited = true;
    return ExitStatusOf(status);
}

std::string ReadFileText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteFileText(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary);
    file << text;
}

bool FileExists(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

imagefiles::BitmapPtr PatternBitmap(std::uint32_t width, std::uint32_t height, PixelFormat format,
                                    std::uint32_t resolution, unsigned seed)
{
    imagefiles::BitmapPtr bitmap = imagefiles::AllocateBitmap(width, height, format, resolution);
    const std::size_t row_bytes = static_cast<std::size_t>(imagefiles::RowBytes(width, format));
    // Unsigned arithmetic wraps in a defined way, so a seed gives the same noise everywhere. The 1
    // keeps seed 0 from starting at state 0.
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::size_t i = 0; i < row_bytes; ++i)
        {
            // The noise comes from bits 16 to 18, as the lowest bits of such a generator repeat
            // quickly. With seed 0 the first state is 1103527590, the noise 6, and so the first
            // byte 6.
            state = state * 1103515245u + 12345u;
            // Smooth ramps with a little noise: compressible, yet every byte differs.
            bitmap->pixels[y * bitmap->stride + i] =
                static_cast<unsigned char>((i * 7 + y * 3) / 4 + ((state >> 16) & 7));
        }
    return bitmap;
}

std::vector<unsigned char> RowBytesOf(const BitmapData& bitmap)
{
    const std::size_t row_bytes =
        static_cast<std::size_t>(imagefiles::RowBytes(bitmap.width, static_cast<PixelFormat>(bitmap.pixel_format)));
    std::vector<unsigned char> bytes;
    // Copies only the bytes that hold pixels, so bitmaps with different strides can be compared.
    for (std::uint32_t y = 0; y < bitmap.height; ++y)
        bytes.insert(bytes.end(), bitmap.pixels + y * bitmap.stride, bitmap.pixels + y * bitmap.stride + row_bytes);
    return bytes;
}

std::vector<unsigned char> SmallIccProfile(const char colour_space[4])
{
    // Header (128 bytes), a tag table of two entries (28 bytes), the white
    // point (20 bytes) and a private tag of noise (200 bytes): PNG readers
    // skip profiles whose compressed form is very short.
    const std::uint32_t white_point = 156;
    // Gives 176 for the start of the noise and 376 for the whole profile.
    const std::uint32_t noise = white_point + 20;
    const std::uint32_t size = noise + 200;
    std::vector<unsigned char> profile(size, 0);
    // ICC profiles store their numbers with the highest byte first, whatever the machine's order.
    auto put32 = [&profile](std::size_t offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            profile[offset + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
    };
    put32(0, size);
    put32(8, 0x02100000);                  // version 2.1
    std::memcpy(&profile[12], "mntr", 4);  // display class
    std::memcpy(&profile[16], colour_space, 4);
    std::memcpy(&profile[20], "XYZ ", 4);
    std::memcpy(&profile[36], "acsp", 4);
    put32(68, 0x0000F6D6);                 // D50 illuminant
    put32(72, 0x00010000);
    put32(76, 0x0000D32D);
    put32(128, 2);
    std::memcpy(&profile[132], "wtpt", 4);
    put32(136, white_point);
    put32(140, 20);
    std::memcpy(&profile[144], "zzzz", 4);
    put32(148, noise);
    put32(152, size - noise);
    std::memcpy(&profile[white_point], "XYZ ", 4);
    // The first 8 bytes of the tag are its type and a reserved field of zeros; the three
    // coordinates follow, in 16.16 fixed point.
    put32(white_point + 8, 0x0000F6D6);
    put32(white_point + 12, 0x00010000);
    put32(white_point + 16, 0x0000D32D);
    std::uint32_t state = 99;
    for (std::uint32_t i = noise; i < size; ++i)
    {
        state = state * 1103515245u + 12345u;
        profile[i] = static_cast<unsigned char>(state >> 16);
    }
    return profile;
}
}
