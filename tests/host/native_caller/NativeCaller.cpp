// Descreens a synthetic screened grey strip with the installed engine and
// checks that the dot pattern is smoothed and every row came out.
#include <ImageDescreen.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main()
{
    const unsigned long width = 64;
    const unsigned long height = 40;
    std::vector<unsigned char> source(width * height);
    for (unsigned long y = 0; y < height; ++y)
        for (unsigned long x = 0; x < width; ++x)
            source[y * width + x] = ((x / 2 + y / 2) % 2) ? 40 : 220; // a fine checkerboard of dots
    std::vector<unsigned char> output(source.size(), 0);

    CImageDescreen engine;
    engine.Create(600, 1);
    unsigned long written = engine.Apply(width, height, 8, source.data(), FIRST_STRIP, output.data());
    written += engine.Apply(width, 0, 8, nullptr, LAST_STRIP, output.data() + written);
    if (written != source.size() || engine.GetBufferSize() != 3)
    {
        std::fprintf(stderr, "wrote %lu of %zu bytes\n", written, source.size());
        return EXIT_FAILURE;
    }
    long change = 0;
    for (unsigned long i = 0; i < source.size(); ++i)
        change += std::labs(static_cast<long>(output[i]) - source[i]);
    std::printf("descreened %lu bytes, mean change %ld\n", written, change / static_cast<long>(source.size()));
    return change > 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
