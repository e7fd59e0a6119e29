// A log file kept open for appending lines.
#ifndef PLATFORM_LOG_FILE_H
#define PLATFORM_LOG_FILE_H

#include <cstdint>

namespace platform
{
// An open file, as an opaque integer. Neither 0 nor INVALID_FILE_HANDLE is
// ever an open file.
using FileHandle = std::intptr_t;
constexpr FileHandle INVALID_FILE_HANDLE = -1;
constexpr std::int64_t SEEK_FAILED = -1;

// Opens the file for reading and writing, creating it when absent, shared with
// other readers and writers; INVALID_FILE_HANDLE when it cannot be opened (its
// folder is missing, for example), with the reason as the last error.
FileHandle OpenLogFile(const char* path);

// Moves to the end of the file and returns the new position, or SEEK_FAILED.
std::int64_t SeekToFileEnd(FileHandle file);

// One write of length bytes; false on failure. bytes_written tells how many
// bytes went out.
bool WriteToFile(FileHandle file, const char* data, unsigned long length, unsigned long* bytes_written);

void CloseFile(FileHandle file);
}

#endif
