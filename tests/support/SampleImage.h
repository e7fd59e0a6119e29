// Test-only reader of the 8-bit grey and RGB sample scans (PNG).
#ifndef TESTS_SUPPORT_SAMPLE_IMAGE_H
#define TESTS_SUPPORT_SAMPLE_IMAGE_H

#include <string>
#include <vector>

struct SampleImage
{
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int channels = 0;  // 1 for grey, 3 for RGB
    unsigned int dpi = 0;       // from pHYs, rounded to whole dots per inch
    std::vector<unsigned char> pixels;  // rows of width × channels bytes, no padding
};

// False (with a reason in error) for a missing file, a broken PNG or any
// layout other than 8-bit grey or RGB without alpha.
bool ReadSamplePng(const std::string& path, SampleImage& image, std::string& error);

// Where the sample scans lie for this build.
std::string SamplesFolder();

#endif
