// The adaptive engine on one core, on the sample scans at their own
// resolution, fed in strips of 32 lines as the descreen tool's bands feed it,
// on each instruction set the processor runs: beside Engine/... of the
// built-in filter in the same run; and the working memory of one engine at
// an A5 page's width.
#include "AdaptiveDescreen.h"
#include "BenchSamples.h"
#include "ScopedInstructionSet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
const unsigned STRIP_LINES = 32;

// The rows through one engine in strips of STRIP_LINES; false if a call failed.
bool AdaptiveInStrips(CImageAdaptiveDescreen& engine, unsigned width, unsigned height, unsigned bpp, std::size_t stride,
                      const unsigned char* source, std::vector<unsigned char>& output)
{
    unsigned long written = 0;
    for (unsigned line = 0; line < height; line += STRIP_LINES)
    {
        const unsigned count = std::min(STRIP_LINES, height - line);
        written += engine.Apply(width, count, bpp, source + line * stride,
                                line == 0 ? CImageAdaptiveDescreen::FIRST_STRIP : CImageAdaptiveDescreen::MIDDLE_STRIP,
                                output.data() + written);
    }
    written += engine.Apply(width, 0, bpp, nullptr, CImageAdaptiveDescreen::LAST_STRIP, output.data() + written);
    return written == output.size();
}

void AdaptiveSample(benchmark::State& state, const std::string& file, adaptive::InstructionSet set)
{
    const adaptivetest::ScopedInstructionSet selected(set);
    const BenchSample& sample = LoadBenchSample(file);
    if (!sample.error.empty())
    {
        state.SkipWithError(sample.error.c_str());
        return;
    }
    const unsigned bpp = sample.image.channels * 8;
    std::vector<unsigned char> output(sample.source.size());
    for (auto _ : state)
    {
        CImageAdaptiveDescreen engine;
        engine.Create(sample.image.dpi, 4);
        if (!AdaptiveInStrips(engine, sample.image.width, sample.image.height, bpp, sample.stride,
                              sample.source.data(), output))
        {
            state.SkipWithError("Apply failed");
            return;
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    ReportPixelRate(state, sample);
}

// The working memory of one engine (the descreen tool runs one per thread)
// at the width of an A5 page at 600 dpi: the colour sample's columns
// repeated to 3500 pixels.
void AdaptiveMemory(benchmark::State& state)
{
    const BenchSample& sample = LoadBenchSample("color-600dpi-150lpi.png");
    if (!sample.error.empty())
    {
        state.SkipWithError(sample.error.c_str());
        return;
    }
    const unsigned width = 3500;
    const unsigned height = sample.image.height;
    const unsigned channels = sample.image.channels;
    const std::size_t stride = (static_cast<std::size_t>(width) * channels + 3) / 4 * 4;
    std::vector<unsigned char> source(stride * height);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            std::copy_n(sample.source.data() + y * sample.stride + (x % sample.image.width) * channels, channels,
                        source.data() + y * stride + static_cast<std::size_t>(x) * channels);
    std::vector<unsigned char> output(source.size());
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        CImageAdaptiveDescreen engine;
        engine.Create(sample.image.dpi, 4);
        if (!AdaptiveInStrips(engine, width, height, channels * 8, stride, source.data(), output))
        {
            state.SkipWithError("Apply failed");
            return;
        }
        bytes = engine.WorkingBytes();
        benchmark::DoNotOptimize(output.data());
    }
    state.counters["MiB_per_engine"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.counters["Mpixels"] = benchmark::Counter(static_cast<double>(width) * height * 1e-6,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

const bool REGISTERED = [] {
    const char* const SAMPLES[][2] = {
        {"grey_200dpi_85lpi", "gray-200dpi-85lpi.png"},
        {"grey_600dpi_133lpi", "gray-600dpi-133lpi.png"},
        {"rgb_300dpi_150lpi", "color-300dpi-150lpi.png"},
        {"rgb_600dpi_150lpi", "color-600dpi-150lpi.png"},
    };
    for (const auto& sample : SAMPLES)
    {
        const std::string file = sample[1];
        for (const auto& set : adaptivetest::AvailableInstructionSets())
            benchmark::RegisterBenchmark((std::string("Adaptive/") + sample[0] + "/" + set.second).c_str(),
                                         [file, set](benchmark::State& state) { AdaptiveSample(state, file, set.first); })
                ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("AdaptiveMemory/rgb_600dpi_3500px", AdaptiveMemory)->Unit(benchmark::kMillisecond);
    return true;
}();
}
