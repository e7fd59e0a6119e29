/*
 * Fills a record with an array's geometry and pixel pointer, without copying pixels.
 */
#include "BorrowedBitmap.h"

namespace pydescreen
{
BorrowedBitmap::BorrowedBitmap(unsigned char* pixels, const ImageGeometry& geometry, std::uint32_t dpi)
{
    m_record.width = geometry.width;
    m_record.height = geometry.height;
    m_record.stride = static_cast<std::uint32_t>(geometry.RowBytes());
    m_record.pixel_format = geometry.channels == 3 ? FORMAT_RGB : FORMAT_GRAY;
    m_record.pixels = pixels;
    m_record.resolution = dpi;
}

BorrowedBitmap::~BorrowedBitmap()
{
    // Runs before m_record is destroyed, which then finds no pixels.
    m_record.pixels = nullptr;
}
}
