// Throughput of the engine's stages on the sample scans, the stage-by-stage
// procedure (the protected stages called per pixel) beside each fast kernel:
// line intake, detection alone, detection with enhancement (the whole line
// procedure without intake), and the colour output conversion.
//
// The detection benchmarks move each line's samples into the histories with
// a plain row shift and copy before the stages run, the same for every
// procedure, so that intake costs stay out of them.
#include "BenchSamples.h"
#include "ColourConversion.h"
#include "EngineKernels.h"
#include "FastLine.h"
#include "ImageDescreen.h"
#include "ScopedEngineKernel.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Opens the protected stages and the buffers to the benchmarks.
class StageEngine : public CImageDescreen
{
public:
    using CImageDescreen::imageEnhancementColor;
    using CImageDescreen::imageEnhancementMono;
    using CImageDescreen::imageShift;
    using CImageDescreen::realEdgeDetection;
    using CImageDescreen::windowGeneration;

    using CImageDescreen::m_byPendingHigh;
    using CImageDescreen::m_byPendingLow;
    using CImageDescreen::m_nDpi;
    using CImageDescreen::m_nFlat;
    using CImageDescreen::m_nSavedCb;
    using CImageDescreen::m_nSavedCr;
    using CImageDescreen::m_pColorTh;
    using CImageDescreen::m_pFlagsHigh;
    using CImageDescreen::m_pFlagsLow;
    using CImageDescreen::m_pLinesCb;
    using CImageDescreen::m_pLinesCr;
    using CImageDescreen::m_pLinesY;
    using CImageDescreen::m_pMonoTh;

    // Sizes the buffers for the sample's width with one line.
    StageEngine(const BenchSample& sample, unsigned int dpi)
    {
        // Create is given no width, so the FIRST_STRIP call must follow before a benchmark touches
        // the buffers. The alignment of 4 matches the sample's stride, so out has room for one
        // padded row.
        Create(dpi, 4);
        std::vector<unsigned char> out(sample.stride);
        Apply(sample.image.width, 1, sample.image.channels * 8, sample.source.data(), FIRST_STRIP, out.data());
    }
};

// The luminance and chroma planes of a sample, converted once.
struct SamplePlanes
{
    std::vector<unsigned char> y, cb, cr;
};

// Keeps the planes of one sample at a time, recognised by its address, which works because
// LoadBenchSample returns the same object for the same file. A call with another sample overwrites
// the planes, so an earlier reference then shows the new sample.
const SamplePlanes& PlanesOf(const BenchSample& sample)
{
    static SamplePlanes planes;
    static const BenchSample* converted = nullptr;
    if (converted == &sample)
        return planes;
    const std::size_t pixels = static_cast<std::size_t>(sample.image.width) * sample.image.height;
    planes.y.assign(pixels, 0);
    // 128 is neutral chroma; a grey sample keeps it throughout, since only the RGB branch below
    // writes these two planes.
    planes.cb.assign(pixels, 128);
    planes.cr.assign(pixels, 128);
    for (unsigned int row = 0; row < sample.image.height; ++row)
        for (unsigned int x = 0; x < sample.image.width; ++x)
        {
            // The planes are packed while the source rows are padded, so the two offsets differ.
            // In an RGB sample 10 pixels wide with a stride of 32, row 2 and x 3 give plane index
            // 23 and source offset 64 + 9 = 73.
            const std::size_t i = static_cast<std::size_t>(row) * sample.image.width + x;
            const unsigned char* p = sample.source.data() + row * sample.stride + x * sample.image.channels;
            if (sample.image.channels == 3)
                rgbToYCbCr(p[0], p[1], p[2], &planes.y[i], &planes.cb[i], &planes.cr[i]);
            else
                planes.y[i] = p[0];
        }
    converted = &sample;
    return planes;
}

// A history is seven packed rows with the oldest first: row 0 drops out, rows 1 to 6 move down by
// one and the new row becomes row 6. At a width of 100, 600 bytes move from offset 100 to 0 and
// the new row lands at 600. The ranges overlap, hence memmove.
void MoveLineIn(unsigned char* pLines, const unsigned char* pRow, std::size_t width)
{
    std::memmove(pLines, pLines + width, 6 * width);
    std::memcpy(pLines + 6 * width, pRow, width);
}

// The rate counts one whole image per iteration, so a benchmark that calls this must go through
// every row in each pass of its timing loop. An image of 2000 by 1000 pixels counts as 2.
void CountPixels(benchmark::State& state, const BenchSample& sample)
{
    const double pixels = static_cast<double>(sample.image.width) * sample.image.height;
    state.counters["Mpixels"] = benchmark::Counter(pixels * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

// SkipWithError only marks the run as failed and does not leave the benchmark, so the caller has
// to return when this gives false.
bool Usable(benchmark::State& state, const BenchSample& sample)
{
    if (sample.error.empty())
        return true;
    state.SkipWithError(sample.error.c_str());
    return false;
}

// The engine is built before the timing loop, so its allocations stay out of the result, and the
// histories simply carry over from the last row of one iteration to the first row of the next.
void Intake(benchmark::State& state, const std::string& file, EngineKernel kernel)
{
    const BenchSample& sample = LoadBenchSample(file);
    if (!Usable(state, sample))
        return;
    StageEngine engine(sample, 600);
    const int width = static_cast<int>(sample.image.width);
    const unsigned int bpp = sample.image.channels * 8;
    // A null table stands for the stage-by-stage procedure; the loop tests for it on each row.
    const FastKernels* fast = FastKernelsOf(kernel);
    for (auto _ : state)
        for (unsigned int row = 0; row < sample.image.height; ++row)
        {
            const unsigned char* source = sample.source.data() + row * sample.stride;
            if (fast == nullptr)
                engine.imageShift(source, engine.m_pLinesY, engine.m_pLinesCb, engine.m_pLinesCr, 6, width, bpp, 3);
            else
                ShiftLineIn(*fast, source, engine.m_pLinesY, engine.m_pLinesCb, engine.m_pLinesCr, width, bpp == 24);
            benchmark::DoNotOptimize(engine.m_pLinesY);
        }
    CountPixels(state, sample);
}

// Detection, and with bEnhance the enhancement of every line as well.
void Detection(benchmark::State& state, const std::string& file, unsigned int dpi, bool bEnhance, EngineKernel kernel)
{
    const BenchSample& sample = LoadBenchSample(file);
    if (!Usable(state, sample))
        return;
    // Converted before the timing loop, so colour conversion is not counted as detection.
    const SamplePlanes& planes = PlanesOf(sample);
    StageEngine engine(sample, dpi);
    const int width = static_cast<int>(sample.image.width);
    const std::size_t rowBytes = sample.image.width;
    const bool bColour = sample.image.channels == 3;
    const unsigned int bpp = sample.image.channels * 8;
    std::vector<unsigned char> out(sample.stride);
    const FastKernels* fast = FastKernelsOf(kernel);
    // One job serves every line: MoveLineIn shifts the contents of the histories and leaves their
    // addresses alone. The job points into engine and out, so both must outlive it.
    FastLineJob job{};
    job.pLinesY = engine.m_pLinesY;
    job.pLinesCb = engine.m_pLinesCb;
    job.pLinesCr = engine.m_pLinesCr;
    job.nWidth = width;
    job.bColour = bColour;
    // Derived from the same dpi that the engine was created with, so that the kernel and the
    // stages work in the same resolution band.
    job.branch = DetectionBranchFor(dpi);
    for (bool& enabled : job.bTestEnabled)
        enabled = true;
    job.pFlagsLow = engine.m_pFlagsLow;
    job.pFlagsHigh = engine.m_pFlagsHigh;
    job.pPendingLow = engine.m_byPendingLow;
    job.pPendingHigh = engine.m_byPendingHigh;
    // Tells the kernel which of the two benchmarks is running; the stage-by-stage loop tests
    // bEnhance itself.
    job.bWriteOutput = bEnhance;
    job.bKeepAll = false;
    job.bFlatBelowDetection = false;
    job.pMonoTh = engine.m_pMonoTh;
    job.pColorTh = engine.m_pColorTh;
    job.pSavedCb = &engine.m_nSavedCb;
    job.pSavedCr = &engine.m_nSavedCr;
    job.pDestination = out.data();
    for (auto _ : state)
        for (unsigned int row = 0; row < sample.image.height; ++row)
        {
            const std::size_t offset = row * rowBytes;
            MoveLineIn(engine.m_pLinesY, planes.y.data() + offset, rowBytes);
            if (bColour)
            {
                MoveLineIn(engine.m_pLinesCb, planes.cb.data() + offset, rowBytes);
                MoveLineIn(engine.m_pLinesCr, planes.cr.data() + offset, rowBytes);
            }
            if (fast != nullptr)
            {
                // The kernel takes the whole line in one call, so the per-pixel loop below is
                // skipped.
                fast->processLine(job);
                benchmark::DoNotOptimize(out.data());
                continue;
            }
            unsigned char* write = out.data();
            for (int x = 0; x < width; ++x)
            {
                // The order matters: realEdgeDetection is not handed the histories, so the window
                // for x has to be set up first, and its count then feeds the enhancement.
                // Detection numbers the pixel from 1, the other stages from 0.
                engine.windowGeneration(engine.m_pLinesY, engine.m_pLinesCb, engine.m_pLinesCr, x, width, bpp);
                const int count = engine.realEdgeDetection(width, x + 1, engine.m_pFlagsLow, engine.m_pFlagsHigh,
                                                           engine.m_byPendingLow, engine.m_byPendingHigh);
                if (!bEnhance)
                {
                    // Without enhancement the count is the only result, and the compiler could
                    // otherwise drop work that nobody reads.
                    benchmark::DoNotOptimize(count);
                    continue;
                }
                if (bColour)
                    engine.imageEnhancementColor(count, x, 10, write, width);
                else
                    engine.imageEnhancementMono(count, x, 10, write, width);
                // One byte per grey pixel, three per RGB pixel. Each line starts again at the
                // front of out, which holds a single row.
                write += sample.image.channels;
            }
            benchmark::DoNotOptimize(out.data());
        }
    CountPixels(state, sample);
}

// Needs no engine, because the conversion works on the planes alone, pixel by pixel. The output
// row is packed, three bytes per pixel without padding, and is overwritten by each row.
void ColourOut(benchmark::State& state, const std::string& file, EngineKernel kernel)
{
    const BenchSample& sample = LoadBenchSample(file);
    if (!Usable(state, sample))
        return;
    const SamplePlanes& planes = PlanesOf(sample);
    const int width = static_cast<int>(sample.image.width);
    std::vector<unsigned char> out(3 * sample.image.width);
    const FastKernels* fast = FastKernelsOf(kernel);
    for (auto _ : state)
        for (unsigned int row = 0; row < sample.image.height; ++row)
        {
            const std::size_t offset = row * static_cast<std::size_t>(width);
            if (fast != nullptr)
                fast->yCbCrRowToRgb(planes.y.data() + offset, planes.cb.data() + offset, planes.cr.data() + offset,
                                    width, out.data());
            else
                for (int x = 0; x < width; ++x)
                    yCbCrToRgb(planes.y[offset + x], planes.cb[offset + x], planes.cr[offset + x], &out[3 * x],
                               &out[3 * x + 1], &out[3 * x + 2]);
            benchmark::DoNotOptimize(out.data());
        }
    CountPixels(state, sample);
}

// The name becomes part of the benchmark's name, and the file is what LoadBenchSample is asked
// for.
struct StageSample
{
    const char* name;
    const char* file;
};

// The initialiser runs before main, which is how the benchmarks are known by the time the library
// starts them. No sample is read here; each is loaded when a benchmark that uses it runs. Every
// kernel gets 15 benchmarks: 7 for grey and 8 for RGB, which adds ColourOut.
const bool REGISTERED = [] {
    const StageSample SAMPLES[] = {{"grey", "gray-600dpi-133lpi.png"}, {"rgb", "color-600dpi-150lpi.png"}};
    std::vector<EngineKernel> kernels = {EngineKernel::StageByStage};
    for (EngineKernel kernel : AvailableFastKernels())
        kernels.push_back(kernel);
    // The parameter is auto because each lambda passed in has a type of its own.
    auto add = [](const std::string& name, auto run) {
        benchmark::RegisterBenchmark(name.c_str(), run)->Unit(benchmark::kMillisecond);
    };
    for (const StageSample& sample : SAMPLES)
    {
        // The lambdas run long after this function has returned, so they capture their own copies
        // of the file name, kernel and dpi.
        const std::string file = sample.file;
        for (EngineKernel kernel : kernels)
        {
            const std::string suffix = std::string("/") + EngineKernelName(kernel);
            add(std::string("Stage/Intake/") + sample.name + suffix,
                [file, kernel](benchmark::State& state) { Intake(state, file, kernel); });
            // The dpi is chosen independently of the scan's own resolution, so the 600 dpi files
            // also run through the 200 and 300 bands. Intake and ColourOut take no dpi and stay
            // outside this loop.
            for (unsigned int dpi : {200u, 300u, 600u})
            {
                const std::string band = std::string("/") + sample.name + "/" + std::to_string(dpi) + "dpi";
                add("Stage/Detection" + band + suffix,
                    [file, dpi, kernel](benchmark::State& state) { Detection(state, file, dpi, false, kernel); });
                add("Stage/DetectionAndEnhancement" + band + suffix,
                    [file, dpi, kernel](benchmark::State& state) { Detection(state, file, dpi, true, kernel); });
            }
            // Wrapped in std::string to compare the text; == on two char pointers would compare
            // addresses.
            if (std::string(sample.name) == "rgb")
                add("Stage/ColourOut/rgb" + suffix,
                    [file, kernel](benchmark::State& state) { ColourOut(state, file, kernel); });
        }
    }
    return true;
}();
}
