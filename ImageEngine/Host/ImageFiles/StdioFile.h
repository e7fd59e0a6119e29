// A C stream that closes itself, for the codecs whose libraries read and
// write through FILE*.
#ifndef IMAGE_FILES_STDIO_FILE_H
#define IMAGE_FILES_STDIO_FILE_H

#include <cstdio>
#include <memory>

namespace imagefiles
{
struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;
}

#endif
