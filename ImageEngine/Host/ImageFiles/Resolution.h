// Resolution units of the file formats, converted to and from whole dots per
// inch. Conversions round to the nearest dpi: PNG stores 600 dpi as 23622
// pixels per metre (599.9988 dpi), which must come back as 600.
#ifndef HOST_IMAGE_FILES_RESOLUTION_H
#define HOST_IMAGE_FILES_RESOLUTION_H

#include <cstdint>

namespace imagefiles
{
// 0 when the value gives no usable resolution (not positive, not finite, too large).
std::uint32_t DpiFromPerInch(double per_inch);
std::uint32_t DpiFromPerCentimetre(double per_centimetre);
std::uint32_t DpiFromPerMetre(double per_metre);

std::uint32_t PerMetreFromDpi(std::uint32_t dpi);
}

#endif
