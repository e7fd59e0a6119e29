// A C stream that closes itself, for the codecs whose libraries read and
// write through FILE*.
#ifndef IMAGE_FILES_STDIO_FILE_H
#define IMAGE_FILES_STDIO_FILE_H

#include "ImageFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace imagefiles
{
struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Flushes and closes the finished file; ImageFileError with the system's
// reason when the bytes did not all reach it.
inline void CloseWritten(FilePtr& file)
{
    std::FILE* stream = file.release();
    if (std::fflush(stream) != 0 || std::ferror(stream))
    {
        const int error = errno;
        std::fclose(stream);
        throw ImageFileError(std::strerror(error));
    }
    if (std::fclose(stream) != 0)
        throw ImageFileError(std::strerror(errno));
}
}

#endif
