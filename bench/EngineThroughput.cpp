// Engine throughput on the sample scans, fed in the Descreen command's strips.
#include "PluginStripSchedule.h"
#include "SampleImage.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
struct PreparedSample
{
    SampleImage image;
    std::size_t stride = 0;
    std::vector<unsigned char> source;
};

// Rows padded to 4 bytes, as a host lays them out.
bool Prepare(const std::string& file, PreparedSample& sample, std::string& error)
{
    const std::string path = (std::filesystem::path(SamplesFolder()) / file).string();
    if (!ReadSamplePng(path, sample.image, error))
        return false;
    const std::size_t rowBytes = static_cast<std::size_t>(sample.image.width) * sample.image.channels;
    sample.stride = (rowBytes + 3) / 4 * 4;
    sample.source.assign(sample.stride * sample.image.height, 0);
    for (unsigned int y = 0; y < sample.image.height; ++y)
        std::copy_n(sample.image.pixels.begin() + y * rowBytes, rowBytes, sample.source.begin() + y * sample.stride);
    return true;
}

// The resolution passed to Create chooses the detection branch and the
// kernels, so each sample runs at 200, 300 and 600 dpi.
void DescreenSample(benchmark::State& state, const char* file)
{
    PreparedSample sample;
    std::string error;
    if (!Prepare(file, sample, error))
    {
        state.SkipWithError(error.c_str());
        return;
    }
    const unsigned int dpi = static_cast<unsigned int>(state.range(0));
    const unsigned int bpp = sample.image.channels * 8;
    std::vector<unsigned char> output = sample.source;
    for (auto _ : state)
    {
        CImageDescreen engine;
        engine.Create(dpi, 4);
        if (!DescreenInStrips(engine, sample.image.width, sample.image.height, bpp, sample.stride,
                              sample.source.data(), output.data()))
        {
            state.SkipWithError("Apply failed");
            return;
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    const double pixels = static_cast<double>(sample.image.width) * sample.image.height;
    state.counters["Mpixels"] =
        benchmark::Counter(pixels * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}
}

BENCHMARK_CAPTURE(DescreenSample, grey_200dpi_85lpi, "gray-200dpi-85lpi.png")
    ->Arg(200)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DescreenSample, grey_600dpi_133lpi, "gray-600dpi-133lpi.png")
    ->Arg(200)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DescreenSample, rgb_300dpi_150lpi, "color-300dpi-150lpi.png")
    ->Arg(200)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DescreenSample, rgb_600dpi_150lpi, "color-600dpi-150lpi.png")
    ->Arg(200)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
