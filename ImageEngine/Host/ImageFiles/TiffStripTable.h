// A TIFF page's table of strips or tiles, checked against the file before
// anything is allocated for them: a few bytes of tags may point anywhere.
#ifndef HOST_IMAGE_FILES_TIFF_STRIP_TABLE_H
#define HOST_IMAGE_FILES_TIFF_STRIP_TABLE_H

#include <tiffio.h>

#include <string>

namespace imagefiles
{
// Throws ImageFileError when a strip or tile of the current page lies,
// wholly or in part, past the end of the file at path.
void CheckStripTableWithinFile(TIFF* tiff, const std::string& path);
}

#endif
