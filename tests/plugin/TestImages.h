// Bitmap records for tests, made the way a host makes them.
#ifndef TESTS_PLUGIN_TEST_IMAGES_H
#define TESTS_PLUGIN_TEST_IMAGES_H

#include "BitmapData.h"

#include <cstdint>
#include <vector>

// Zero-filled pixels of height × stride bytes from the global heap.
BitmapData* NewRecord(std::uint32_t width, std::uint32_t height, std::uint32_t stride, std::int32_t format,
                      std::uint32_t resolution = 300);

// A printed halftone: dots of a 4-pixel screen over a slow ramp, with a few
// sharp text-like bars; padding bytes get a marker value of their own.
void PaintScreenedPage(BitmapData& record);

std::vector<unsigned char> PixelsOf(const BitmapData& record);

#endif
