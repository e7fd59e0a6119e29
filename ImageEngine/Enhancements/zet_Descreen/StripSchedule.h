// How the Descreen command feeds an image through the engine.
//
// Strips of ⌊height ÷ 50⌋ rows (the whole image when that is below 8) go in
// from the source, the first as FIRST_STRIP, the others as MIDDLE_STRIP, each
// after a progress point; once no full strip is left, the rows that remain go
// in as one more MIDDLE_STRIP, and a LAST_STRIP call without source flushes
// the three delayed lines. Output continues wherever the engine's previous
// result left it.
#ifndef ZET_DESCREEN_STRIP_SCHEDULE_H
#define ZET_DESCREEN_STRIP_SCHEDULE_H

#include "BitmapData.h"
#include "ImageDescreen.h"

#include <cmath>
#include <cstdint>

enum class StripOutcome
{
    Completed,
    Cancelled,
    EngineFailed,
    OutOfMemory
};

const unsigned long APPLY_FAILED = 0xFFFFFFFFul;

template <class Engine>
StripOutcome ApplyStrip(Engine& engine, const BitmapData& source, std::uint64_t rows, const unsigned char* input,
                        FilterStage stage, unsigned char*& output)
{
    unsigned long advanced = 0;
    try
    {
        advanced = engine.Apply(source.width, static_cast<unsigned long>(rows), source.BitsPerPixel(), input, stage,
                                output);
    }
    catch (...)
    {
        // The engine throws only when its history buffers cannot be had.
        return StripOutcome::OutOfMemory;
    }
    if (advanced == APPLY_FAILED)
        return StripOutcome::EngineFailed;
    output += advanced;
    return StripOutcome::Completed;
}

// progress_point(percent) returns false to cancel. The engine is called only
// between progress points, so a progress point may run script code.
template <class Engine, class ProgressPoint>
StripOutcome FilterStrips(Engine& engine, const BitmapData& source, BitmapData& copy, ProgressPoint&& progress_point)
{
    const std::uint32_t height = source.height;
    int strip_height = static_cast<int>(std::floor(height / 50.0));
    if (strip_height < 8)
        strip_height = static_cast<int>(height);
    const std::uint64_t strip_rows = static_cast<std::uint64_t>(strip_height);

    const unsigned char* input = source.pixels;
    unsigned char* output = copy.pixels;
    std::uint64_t row = 0;
    FilterStage stage = FIRST_STRIP;
    while (row < height)
    {
        if (!progress_point(static_cast<int>(std::trunc(static_cast<double>(row) * 100.0 / height))))
            return StripOutcome::Cancelled;
        StripOutcome outcome = ApplyStrip(engine, source, strip_rows, input, stage, output);
        if (outcome != StripOutcome::Completed)
            return outcome;
        row += strip_rows;
        input += static_cast<std::size_t>(source.stride) * strip_rows;
        if (row + strip_rows >= height)
        {
            const std::uint64_t rest = height - row;
            if (rest > 0)
            {
                outcome = ApplyStrip(engine, source, rest, input, MIDDLE_STRIP, output);
                if (outcome != StripOutcome::Completed)
                    return outcome;
            }
            // Nothing in the flush's result matters to the command; only an
            // exception does.
            if (ApplyStrip(engine, source, rest, nullptr, LAST_STRIP, output) == StripOutcome::OutOfMemory)
                return StripOutcome::OutOfMemory;
            break;
        }
        stage = MIDDLE_STRIP;
    }
    return StripOutcome::Completed;
}

#endif
