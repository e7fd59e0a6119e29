// Row layout and the byte matrices behind the engine's line and flag histories.
#ifndef ZET_DESCREEN_ENGINE_BUFFERS_H
#define ZET_DESCREEN_ENGINE_BUFFERS_H

#include <cstdint>

// Bytes of one row of nWidth pixels of nBpp bits, rounded up by the alignment
// mask. All in 32-bit unsigned arithmetic, as callers lay out their rows.
std::uint32_t rowStride(std::uint32_t nWidth, std::uint32_t nBpp, std::uint32_t nAlignment);

// False when rowStride cannot describe such rows: an alignment of 0, or one
// whose rounding overflows 32 bits (from 2^29 on, 8 × alignment wraps to 0;
// just below, any row longer than a few bits carries past 2^32).
bool rowStrideFits(std::uint32_t nWidth, std::uint32_t nBpp, std::uint32_t nAlignment);

// Reshapes a row-by-row byte matrix, keeping the overlapping part and filling
// the rest. The block is reallocated only when the element count grows;
// otherwise it is rearranged in place. Allocation failure throws
// std::bad_alloc.
void resizeMatrix(unsigned char** ppMatrix, unsigned int nOldColumns, unsigned int nOldRows,
                  unsigned int nNewColumns, unsigned int nNewRows, const unsigned char& byFill);

#endif
