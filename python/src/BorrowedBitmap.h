// A BitmapData record over pixels that a NumPy array owns, so that the
// image code, which takes records, reads and writes the array in place.
// Rows are packed: the stride is the row's bytes.
#ifndef PYTHON_BORROWED_BITMAP_H
#define PYTHON_BORROWED_BITMAP_H

#include "ArrayImage.h"
#include "BitmapData.h"

namespace pydescreen
{
class BorrowedBitmap
{
public:
    BorrowedBitmap(unsigned char* pixels, const ImageGeometry& geometry, std::uint32_t dpi);
    // Leaves the pixels to their owner.
    ~BorrowedBitmap();
    BorrowedBitmap(const BorrowedBitmap&) = delete;
    BorrowedBitmap& operator=(const BorrowedBitmap&) = delete;

    BitmapData& Record() { return m_record; }

private:
    BitmapData m_record;
};
}

#endif
