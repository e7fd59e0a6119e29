// The adaptive engine on one core, on the sample scans at their own
// resolution, fed in strips of 32 lines as the descreen tool's bands feed it:
// beside Engine/... of the built-in filter in the same run.
#include "AdaptiveDescreen.h"
#include "BenchSamples.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
const unsigned STRIP_LINES = 32;

void AdaptiveSample(benchmark::State& state, const std::string& file)
{
    const BenchSample& sample = LoadBenchSample(file);
    if (!sample.error.empty())
    {
        state.SkipWithError(sample.error.c_str());
        return;
    }
    const unsigned bpp = sample.image.channels * 8;
    const unsigned height = sample.image.height;
    std::vector<unsigned char> output(sample.source.size());
    for (auto _ : state)
    {
        CImageAdaptiveDescreen engine;
        engine.Create(sample.image.dpi, 4);
        unsigned long written = 0;
        for (unsigned line = 0; line < height; line += STRIP_LINES)
        {
            const unsigned count = std::min(STRIP_LINES, height - line);
            written += engine.Apply(sample.image.width, count, bpp, sample.source.data() + line * sample.stride,
                                    line == 0 ? CImageAdaptiveDescreen::FIRST_STRIP : CImageAdaptiveDescreen::MIDDLE_STRIP,
                                    output.data() + written);
        }
        written += engine.Apply(sample.image.width, 0, bpp, nullptr, CImageAdaptiveDescreen::LAST_STRIP,
                                output.data() + written);
        if (written != output.size())
        {
            state.SkipWithError("Apply failed");
            return;
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    ReportPixelRate(state, sample);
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
        benchmark::RegisterBenchmark((std::string("Adaptive/") + sample[0]).c_str(),
                                     [file](benchmark::State& state) { AdaptiveSample(state, file); })
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();
}
