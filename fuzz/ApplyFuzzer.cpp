// CImageDescreen::Apply on arbitrary geometry, stage sequences and pixels.
//
// Every strip's buffers are sized exactly: the source holds the strip's rows,
// the destination what the size query of the same call answered, so any read
// or write beyond them is caught by AddressSanitizer. A well-formed image
// (FIRST_STRIP, MIDDLE_STRIPs, LAST_STRIP, one geometry, no refusal) must
// come out with as many rows as went in.
#include "EngineBuffers.h"
#include "ImageDescreen.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
const unsigned long APPLY_FAILED = 0xFFFFFFFFul;
const int MAX_CALLS = 12;
const std::uint32_t MAX_WIDTH = 80;
const std::uint32_t MAX_STRIP_ROWS = 12;
// Beyond this the stride formula's 32-bit mask wraps; callers pass row
// alignments in bytes, never near it.
const std::uint32_t MAX_ALIGNMENT = 512;

void Require(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "broken invariant: %s\n", what);
        std::abort();
    }
}

std::uint32_t ChooseBpp(FuzzedDataProvider& input)
{
    switch (input.ConsumeIntegralInRange(0, 7))
    {
    case 0:
        return input.ConsumeIntegralInRange<std::uint32_t>(0, 64);
    case 1:
    case 2:
    case 3:
        return 8;
    default:
        return 24;
    }
}

struct Strip
{
    std::uint32_t width;
    std::uint32_t bpp;
    std::uint32_t rows;
    FilterStage stage;
    bool with_source;
};

Strip ChooseStrip(FuzzedDataProvider& input, const Strip& previous)
{
    Strip strip = previous;
    // Mostly the image's own geometry, now and then a change in mid-image.
    if (input.ConsumeIntegralInRange(0, 9) == 0)
        strip.width = input.ConsumeIntegralInRange<std::uint32_t>(0, MAX_WIDTH);
    if (input.ConsumeIntegralInRange(0, 15) == 0)
        strip.bpp = ChooseBpp(input);
    strip.rows = input.ConsumeIntegralInRange<std::uint32_t>(0, MAX_STRIP_ROWS);
    // 3 stands for a stage value outside the three named ones.
    strip.stage = static_cast<FilterStage>(input.ConsumeIntegralInRange(0, 3));
    strip.with_source = input.ConsumeIntegralInRange(0, 7) != 0;
    return strip;
}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::uint32_t dpi = input.ConsumeIntegral<std::uint32_t>();
    const std::uint32_t alignment = input.ConsumeIntegralInRange<std::uint32_t>(1, MAX_ALIGNMENT);
    Strip strip{input.ConsumeIntegralInRange<std::uint32_t>(1, MAX_WIDTH), ChooseBpp(input), 0, FIRST_STRIP, true};
    const int calls = input.ConsumeIntegralInRange(1, MAX_CALLS);
    const std::uint8_t pixel_seed = input.ConsumeIntegral<std::uint8_t>();

    CImageDescreen engine;
    engine.Create(dpi, alignment);
    Require(engine.GetBufferSize() == 3, "the output lags three lines");

    // Rows in and out of the current well-formed image; cleared by anything
    // the protocol does not allow inside one image.
    bool image_open = false;
    std::uint64_t rows_in = 0;
    std::uint64_t bytes_out = 0;
    std::uint32_t image_width = 0;
    std::uint32_t image_bpp = 0;

    for (int call = 0; call < calls; ++call)
    {
        strip = ChooseStrip(input, strip);
        const std::uint32_t stride = rowStride(strip.width, strip.bpp, alignment);
        std::vector<unsigned char> source(static_cast<std::size_t>(strip.rows) * stride);
        for (std::size_t i = 0; i < source.size(); ++i)
            source[i] = input.remaining_bytes() > 0 ? input.ConsumeIntegral<std::uint8_t>()
                                                    : static_cast<unsigned char>(pixel_seed + i * 37);
        const unsigned char* pSource = strip.with_source ? source.data() : nullptr;

        const unsigned long predicted = engine.Apply(strip.width, strip.rows, strip.bpp, pSource, strip.stage, nullptr);
        // new[] of 0 bytes still gives a distinct pointer, so a call that
        // should write nothing is not mistaken for a size query.
        const std::unique_ptr<unsigned char[]> destination(
            new unsigned char[predicted == APPLY_FAILED ? 0 : predicted]);
        const unsigned long advanced =
            engine.Apply(strip.width, strip.rows, strip.bpp, pSource, strip.stage, destination.get());

        Require((predicted == APPLY_FAILED) == (advanced == APPLY_FAILED), "the size query and the call agree on refusal");
        if (advanced == APPLY_FAILED)
        {
            image_open = false;
            continue;
        }
        // Only a flush without source takes in fewer rows than its query counts.
        Require(advanced <= predicted, "no call writes more than its size query announced");
        if (!(strip.stage == LAST_STRIP && pSource == nullptr))
            Require(advanced == predicted, "a call advances as far as its size query said");
        Require(advanced % (stride == 0 ? 1 : stride) == 0, "output advances by whole rows");

        if (strip.stage == FIRST_STRIP)
        {
            image_open = true;
            rows_in = 0;
            bytes_out = 0;
            image_width = strip.width;
            image_bpp = strip.bpp;
        }
        else if (strip.stage == 3 || strip.width != image_width || strip.bpp != image_bpp)
        {
            image_open = false;
        }
        if (!image_open)
            continue;
        if (pSource != nullptr)
            rows_in += strip.rows;
        bytes_out += advanced;
        if (strip.stage == LAST_STRIP)
        {
            Require(bytes_out == rows_in * stride, "a whole image comes out with as many rows as went in");
            image_open = false;
        }
    }
    return 0;
}
