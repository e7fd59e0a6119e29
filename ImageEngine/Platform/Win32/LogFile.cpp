/*
 * Wraps Win32 file handles as integers and leaves a failure's reason in the last error. Writes go
 * to the current file position, so a caller moves there with SeekToFileEnd before WriteToFile.
 */
#include "LogFile.h"

#include <windows.h>

namespace platform
{
namespace
{
HANDLE HandleOf(FileHandle file)
{
    return reinterpret_cast<HANDLE>(file);
}
}

FileHandle OpenLogFile(const char* path)
{
    if (path == nullptr)
    {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_HANDLE;
    }
    HANDLE handle = ::CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    // A failed open needs no check of its own: INVALID_HANDLE_VALUE converts to -1, the value of
    // INVALID_FILE_HANDLE.
    return reinterpret_cast<FileHandle>(handle);
}

std::int64_t SeekToFileEnd(FileHandle file)
{
    // The position is an unsigned 32-bit number, so 3000000000 widens to the same positive value.
    const DWORD position = ::SetFilePointer(HandleOf(file), 0, nullptr, FILE_END);
    return position == INVALID_SET_FILE_POINTER ? SEEK_FAILED : static_cast<std::int64_t>(position);
}

bool WriteToFile(FileHandle file, const char* data, unsigned long length, unsigned long* bytes_written)
{
    DWORD written = 0;
    const BOOL written_ok = ::WriteFile(HandleOf(file), data, length, &written, nullptr);
    *bytes_written = written;
    return written_ok != FALSE;
}

void CloseFile(FileHandle file)
{
    ::CloseHandle(HandleOf(file));
}
}
