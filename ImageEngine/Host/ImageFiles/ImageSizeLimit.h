// The largest image a loader agrees to decode. Every loader checks the size
// its file's header claims as soon as it is known, before anything of that
// size is allocated: a few bytes of header must not claim gigabytes.
#ifndef HOST_IMAGE_FILES_IMAGE_SIZE_LIMIT_H
#define HOST_IMAGE_FILES_IMAGE_SIZE_LIMIT_H

#include "ImageFile.h"

#include <cstdint>

namespace imagefiles
{
// Throws ImageFileError, naming the size and the limit, when width × height
// is above the options' max_megapixels (millions of pixels).
void CheckImageSize(std::uint64_t width, std::uint64_t height, const LoadOptions& options);
}

#endif
