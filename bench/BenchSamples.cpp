/*
 * Reads a sample scan on its first request and keeps it for the life of the process, its rows
 * padded to 4 bytes, and turns a sample's size into a pixel rate.
 */
#include "BenchSamples.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <map>

const BenchSample& LoadBenchSample(const std::string& file)
{
    static std::map<std::string, BenchSample> loaded;
    auto found = loaded.find(file);
    if (found != loaded.end())
        return found->second;
    // The entry is made before the read, so a failed file stays on record with its error and is
    // not tried again. Adding to a std::map leaves earlier references valid.
    BenchSample& sample = loaded[file];
    const std::string path = (std::filesystem::path(SamplesFolder()) / file).string();
    if (!ReadSamplePng(path, sample.image, sample.error))
        return sample;
    const std::size_t rowBytes = static_cast<std::size_t>(sample.image.width) * sample.image.channels;
    // Rounds up to a multiple of 4: 10 RGB pixels take 30 bytes and get a stride of 32.
    sample.stride = (rowBytes + 3) / 4 * 4;
    sample.source.assign(sample.stride * sample.image.height, 0);
    for (unsigned int y = 0; y < sample.image.height; ++y)
        std::copy_n(sample.image.pixels.begin() + y * rowBytes, rowBytes, sample.source.begin() + y * sample.stride);
    return sample;
}

void ReportPixelRate(benchmark::State& state, const BenchSample& sample)
{
    const double pixels = static_cast<double>(sample.image.width) * sample.image.height;
    state.counters["Mpixels"] = benchmark::Counter(pixels * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}
