// The sample scans as the benchmarks use them, read once per process.
#ifndef BENCH_BENCH_SAMPLES_H
#define BENCH_BENCH_SAMPLES_H

#include "SampleImage.h"

#include <cstddef>
#include <string>
#include <vector>

struct BenchSample
{
    SampleImage image;
    std::size_t stride = 0;              // rows padded to 4 bytes, as a host lays them out
    std::vector<unsigned char> source;   // the padded rows
    std::string error;                   // why the sample could not be read, if so
};

// Null never; a sample that failed to load carries its reason in error.
const BenchSample& LoadBenchSample(const std::string& file);

namespace benchmark
{
class State;
}
// The counter "Mpixels": the sample's pixels per second of one iteration.
void ReportPixelRate(benchmark::State& state, const BenchSample& sample);

#endif
