/*
 * Wraps POSIX descriptors as integer handles and leaves the failing call's errno for the caller to
 * read. The file is not opened in append mode, so a writer calls SeekToFileEnd before WriteToFile;
 * otherwise the bytes land at the descriptor's current position.
 */
#include "LogFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform
{
FileHandle OpenLogFile(const char* path)
{
    if (path == nullptr)
    {
        errno = ENOENT;
        return INVALID_FILE_HANDLE;
    }
    int descriptor = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor == 0)
    {
        // 0 means "no file" to the callers; a process whose standard input is
        // closed gets descriptor 0 here, so the file moves to another one.
        const int moved = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 1);
        // close may change errno, so the duplication's error is kept across it. A failed fcntl
        // leaves -1 in moved, which the return turns into INVALID_FILE_HANDLE.
        const int saved_error = errno;
        ::close(descriptor);
        errno = saved_error;
        descriptor = moved;
    }
    return descriptor < 0 ? INVALID_FILE_HANDLE : static_cast<FileHandle>(descriptor);
}

std::int64_t SeekToFileEnd(FileHandle file)
{
    const off_t position = ::lseek(static_cast<int>(file), 0, SEEK_END);
    return position < 0 ? SEEK_FAILED : static_cast<std::int64_t>(position);
}

bool WriteToFile(FileHandle file, const char* data, unsigned long length, unsigned long* bytes_written)
{
    *bytes_written = 0;
    const ssize_t written = ::write(static_cast<int>(file), data, length);
    if (written < 0)
        return false;
    *bytes_written = static_cast<unsigned long>(written);
    // A short write ends here too: 40 of 100 bytes gives true with bytes_written at 40, so only
    // the count shows it.
    return true;
}

void CloseFile(FileHandle file)
{
    ::close(static_cast<int>(file));
}
}
