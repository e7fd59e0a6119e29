// The running sums of the widest smoothing against the straightforward
// definition: each written row's C2 = the box of the boxes of rows around it,
// rounded to C2 / n^2, then the box of the box of that across, rounded, with
// the row's end pixels standing for those beyond; grey and RGB, from a start
// and moved down row after row, whole rows and spans of them.
#include "TriangleSmoothing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace
{
using Image = std::vector<std::vector<unsigned char>>;

// Rows by number, clamped to the image as the filter's smoothed rows are.
struct Rows
{
    const Image* image;
    const unsigned char* operator()(long row) const
    {
        const long last = static_cast<long>(image->size()) - 1;
        return (*image)[static_cast<std::size_t>(std::max(0L, std::min(last, row)))].data();
    }
};

std::vector<unsigned char> Reference(const Image& image, long row, int half, std::size_t width, unsigned channels)
{
    const long n = 2 * half + 1;
    const Rows rows{&image};
    std::vector<std::uint32_t> down(width * channels);
    for (std::size_t s = 0; s < down.size(); ++s)
    {
        std::uint32_t sum = 0;
        for (long i = -half; i <= half; ++i)
            for (long j = -half; j <= half; ++j)
                sum += rows(row + i + j)[s];
        down[s] = (sum + static_cast<std::uint32_t>(n * n / 2)) / static_cast<std::uint32_t>(n * n);
    }
    std::vector<unsigned char> out(width * channels);
    const long last = static_cast<long>(width) - 1;
    for (std::size_t x = 0; x < width; ++x)
        for (unsigned c = 0; c < channels; ++c)
        {
            std::uint32_t sum = 0;
            for (long i = -half; i <= half; ++i)
                for (long j = -half; j <= half; ++j)
                {
                    const long column = std::max(0L, std::min(last, static_cast<long>(x) + i + j));
                    sum += down[static_cast<std::size_t>(column) * channels + c];
                }
            const std::uint32_t area = static_cast<std::uint32_t>(n * n);
            out[x * channels + c] = static_cast<unsigned char>((sum + area / 2) / area);
        }
    return out;
}

struct Shape
{
    int half;
    std::size_t width;
    unsigned channels;
};

class TriangleSmoothingShapes : public ::testing::TestWithParam<Shape>
{
};

TEST_P(TriangleSmoothingShapes, GiveTheBoxesOfTheBoxesDownAndAcross)
{
    const Shape shape = GetParam();
    const std::size_t samples = shape.width * shape.channels;
    std::mt19937 random(static_cast<unsigned>(shape.half * 131 + shape.width * shape.channels));
    std::uniform_int_distribution<int> value(0, 255);
    // Noise over steps and flats: the sums meet every value of a byte.
    Image image(40, std::vector<unsigned char>(samples));
    for (std::size_t y = 0; y < image.size(); ++y)
        for (std::size_t s = 0; s < samples; ++s)
            image[y][s] = static_cast<unsigned char>(y % 13 < 4 ? 255 * ((s / 7) % 2) : value(random));
    adaptive::TriangleSmoothing smoothing;
    smoothing.Prepare(shape.half, samples, shape.channels);
    const Rows rows{&image};
    std::vector<unsigned char> smoothed(samples), span(samples, 0);
    // From a start above the image, then row after row across its end.
    for (long row = -3; row < 44; ++row)
    {
        smoothing.Down(row, row == -3, rows);
        smoothing.Across(0, samples, smoothed.data());
        ASSERT_EQ(smoothed, Reference(image, row, shape.half, shape.width, shape.channels)) << "row " << row;
        // A span alone gives its samples of the whole row.
        const std::size_t begin = (shape.width / 3) * shape.channels;
        const std::size_t end = std::min(samples, begin + 5 * shape.channels);
        smoothing.Across(begin, end, span.data());
        EXPECT_TRUE(std::equal(span.begin() + begin, span.begin() + end, smoothed.begin() + begin)) << "row " << row;
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, TriangleSmoothingShapes,
                         ::testing::Values(Shape{1, 37, 1}, Shape{3, 64, 1}, Shape{8, 200, 1}, Shape{4, 5, 1},
                                           Shape{2, 41, 3}, Shape{8, 90, 3}, Shape{16, 29, 3}, Shape{30, 300, 1}));
}
