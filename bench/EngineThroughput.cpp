// Whole-engine throughput on the sample scans, fed in the Descreen command's
// strips, per sample, resolution band and line procedure, so that one run
// shows the stage-by-stage procedure and the fast kernels side by side.
#include "BenchSamples.h"
#include "PluginStripSchedule.h"
#include "ScopedEngineKernel.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
void DescreenSample(benchmark::State& state, const std::string& file, unsigned int dpi, EngineKernel kernel)
{
    const BenchSample& sample = LoadBenchSample(file);
    if (!sample.error.empty())
    {
        state.SkipWithError(sample.error.c_str());
        return;
    }
    const ScopedEngineKernel selected(kernel);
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
    ReportPixelRate(state, sample);
}

struct SampleBench
{
    const char* name;
    const char* file;
};

// The resolution passed to Create chooses the detection branch and the
// kernels, so each sample runs in all three bands.
const bool REGISTERED = [] {
    const SampleBench SAMPLES[] = {
        {"grey_200dpi_85lpi", "gray-200dpi-85lpi.png"},
        {"grey_600dpi_133lpi", "gray-600dpi-133lpi.png"},
        {"rgb_300dpi_150lpi", "color-300dpi-150lpi.png"},
        {"rgb_600dpi_150lpi", "color-600dpi-150lpi.png"},
    };
    std::vector<EngineKernel> kernels = {EngineKernel::StageByStage};
    for (EngineKernel kernel : AvailableFastKernels())
        kernels.push_back(kernel);
    for (const SampleBench& sample : SAMPLES)
        for (unsigned int dpi : {200u, 300u, 600u})
            for (EngineKernel kernel : kernels)
            {
                const std::string name = std::string("Engine/") + sample.name + "/" + std::to_string(dpi) + "dpi/" +
                                         EngineKernelName(kernel);
                const std::string file = sample.file;
                benchmark::RegisterBenchmark(name.c_str(), [file, dpi, kernel](benchmark::State& state) {
                    DescreenSample(state, file, dpi, kernel);
                })->Unit(benchmark::kMillisecond);
            }
    return true;
}();
}

BENCHMARK_MAIN();
