/*
 * Compares a page's strip or tile table with the size of the file on disk and throws at the first
 * entry that does not fit.
 */
#include "TiffStripTable.h"

#include "ImageFile.h"

#include <filesystem>
#include <system_error>

namespace imagefiles
{
void CheckStripTableWithinFile(TIFF* tiff, const std::string& path)
{
    std::error_code error;
    const std::uint64_t file_size = std::filesystem::file_size(path, error);
    if (error)
        throw ImageFileError(error.message());
    const char* const kind = TIFFIsTiled(tiff) ? "tile" : "strip";
    const std::uint32_t count = TIFFNumberOfStrips(tiff);
    for (std::uint32_t strile = 0; strile < count; ++strile)
    {
        const std::uint64_t bytes = TIFFGetStrileByteCount(tiff, strile);
        // The test below subtracts instead of adding, since offset + bytes could wrap around 64
        // bits. In a file of 1000 bytes, 200 bytes at 900 fail because only 100 remain.
        const std::uint64_t offset = TIFFGetStrileOffset(tiff, strile);
        // An empty one holds no data wherever it points.
        if (bytes != 0 && (offset > file_size || bytes > file_size - offset))
            throw ImageFileError("the file is truncated or corrupt: " + std::string(kind) + " " +
                                 std::to_string(strile + 1) + " of " + std::to_string(count) + " (" +
                                 std::to_string(bytes) + " bytes at " + std::to_string(offset) +
                                 ") lies past the end of the file of " + std::to_string(file_size) + " bytes");
    }
}
}
