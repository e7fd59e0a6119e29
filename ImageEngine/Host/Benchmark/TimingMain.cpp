// descreen-timing: the measurements behind bench/peers.py.
//
//   descreen-timing page WIDTH HEIGHT OUTPUT [grey] [none]
//       a screened page of that size (the 600 dpi sample scans, tiled and
//       mirrored), saved in the format of OUTPUT's extension (a TIFF
//       uncompressed with "none", else with Deflate)
//   descreen-timing large-page WIDTH HEIGHT OUTPUT.tif
//       the same colour page, of any size, written row by row uncompressed
//   descreen-timing crop-check INPUT OUTPUT FIRST COUNT
//       OUTPUT's rows FIRST … FIRST + COUNT - 1 against those rows of INPUT
//       descreened whole on a crop around them (for pages too large for the
//       whole-image path); exit status 0 when they are identical
//   descreen-timing engine INPUT stage|fast [RUNS]
//       the engine alone on one core, in the Descreen command's strips, with
//       the step-by-step line procedure or the fastest one
//   descreen-timing bands INPUT THREADS [RUNS]
//       the tool's banded filter alone
//   descreen-timing command PLUGIN INPUT
//       the plug-in's Descreen command against the engine alone on the same
//       image, without and with the host's cancel event
//
// Each timing prints "seconds S megapixels M" (the best of three runs unless
// told otherwise).
#include "BandedDescreen.h"
#include "BitmapAllocation.h"
#include "EngineKernels.h"
#include "ImageFile.h"
#include "LBitmapData.h"
#include "PluginLoader.h"
#include "ProcessCancelEvent.h"
#include "RowStreams.h"
#include "StripSchedule.h"

#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
const int DEFAULT_RUNS = 3;
const char SAMPLE_COLOUR[] = "color-600dpi-150lpi.png";
const char SAMPLE_GREY[] = "gray-600dpi-133lpi.png";

double BestSeconds(const std::function<void()>& work, int runs = DEFAULT_RUNS)
{
    double best = 1e30;
    for (int run = 0; run < runs; ++run)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void PrintTiming(const char* what, double seconds, const BitmapData& image)
{
    std::printf("%s seconds %.4f megapixels %.3f\n", what, seconds,
                static_cast<double>(image.width) * image.height * 1e-6);
}

imagefiles::BitmapPtr Load(const std::string& path)
{
    return imagefiles::LoadImageFile(path, imagefiles::LoadOptions()).bitmap;
}

imagefiles::BitmapPtr SampleTile(bool grey)
{
    return Load(std::string(DESCREEN_SAMPLES_DIR) + "/" + (grey ? SAMPLE_GREY : SAMPLE_COLOUR));
}

// Row y of the page: mirrored tiles keep the screen continuous across tile edges.
void TileRow(const BitmapData& tile, std::uint32_t y, std::uint32_t width, unsigned char* row)
{
    const std::uint32_t bytes = tile.BitsPerPixel() / 8;
    const std::uint32_t period_y = y % (2 * tile.height);
    const std::uint32_t ty = period_y < tile.height ? period_y : 2 * tile.height - 1 - period_y;
    for (std::uint32_t x = 0; x < width; ++x)
    {
        const std::uint32_t period_x = x % (2 * tile.width);
        const std::uint32_t tx = period_x < tile.width ? period_x : 2 * tile.width - 1 - period_x;
        const unsigned char* pixel = tile.pixels + static_cast<std::size_t>(ty) * tile.stride + tx * bytes;
        std::memcpy(row + static_cast<std::size_t>(x) * bytes, pixel, bytes);
    }
}

int Page(std::uint32_t width, std::uint32_t height, const std::string& output, bool grey, bool uncompressed)
{
    const imagefiles::BitmapPtr tile = SampleTile(grey);
    imagefiles::BitmapPtr page = imagefiles::AllocateBitmap(width, height, static_cast<PixelFormat>(tile->pixel_format),
                                                            tile->resolution);
    for (std::uint32_t y = 0; y < height; ++y)
        TileRow(*tile, y, width, page->pixels + static_cast<std::size_t>(y) * page->stride);
    imagefiles::SaveOptions options;
    if (uncompressed)
        options.tiff_compression = imagefiles::TiffCompression::None;
    imagefiles::SaveImageFile(output, {page.get()}, options);
    return 0;
}

int LargePage(std::uint32_t width, std::uint32_t height, const std::string& output)
{
    const imagefiles::BitmapPtr tile = SampleTile(false);
    imagefiles::SaveOptions options;
    options.tiff_compression = imagefiles::TiffCompression::None;
    imagefiles::FileWriter writer(output, 1, options);
    writer.StartPage({width, height, FORMAT_RGB, tile->resolution});
    const std::uint32_t piece_rows = writer.PieceRows();
    const imagefiles::BitmapPtr rows = imagefiles::AllocateBitmap(width, piece_rows, FORMAT_RGB, tile->resolution);
    imagefiles::EncodedPiece piece;
    for (std::uint32_t first = 0; first < height; first += piece_rows)
    {
        piece.first = first;
        piece.count = std::min(piece_rows, height - first);
        for (std::uint32_t r = 0; r < piece.count; ++r)
            TileRow(*tile, first + r, width, rows->pixels + static_cast<std::size_t>(r) * rows->stride);
        writer.Encode(rows->pixels, rows->stride, piece);
        writer.Write(piece);
    }
    writer.EndPage();
    writer.Commit();
    return 0;
}

// Rows [first, first + count) of the file's first page.
imagefiles::BitmapPtr ReadRowsOf(const std::string& path, std::uint32_t first, std::uint32_t count)
{
    std::unique_ptr<imagefiles::PageReader> reader = imagefiles::OpenPageReader(path, imagefiles::LoadOptions());
    const imagefiles::PageHeader& page = reader->Header();
    if (first + count > page.height)
        throw imagefiles::ImageFileError(path + " has " + std::to_string(page.height) + " rows only");
    imagefiles::BitmapPtr rows = imagefiles::AllocateBitmap(page.width, count, page.format, page.resolution);
    for (std::uint32_t skipped = 0; skipped < first; skipped += std::min(count, first - skipped))
        reader->ReadRows(rows->pixels, rows->stride, std::min(count, first - skipped));
    reader->ReadRows(rows->pixels, rows->stride, count);
    return rows;
}

int CropCheck(const std::string& input, const std::string& output, std::uint32_t first, std::uint32_t count)
{
    // Rows this far from the crop's edges see what they see in the whole page.
    const std::uint32_t margin = 2 * (descreen::EXACT_OVERLAP.above + descreen::EXACT_OVERLAP.below);
    const std::uint32_t crop_first = first > margin ? first - margin : 0;
    const imagefiles::BitmapPtr crop = ReadRowsOf(input, crop_first, first - crop_first + count + margin);
    BitmapData filtered(*crop);
    const descreen::BandResult result = descreen::DescreenInBands(*crop, filtered, 8, {});
    if (result.outcome != descreen::BandOutcome::Completed)
        throw std::runtime_error("the crop could not be descreened: " + result.reason);
    const imagefiles::BitmapPtr written = ReadRowsOf(output, first, count);
    const std::size_t row_bytes = static_cast<std::size_t>(
        imagefiles::RowBytes(written->width, static_cast<PixelFormat>(written->pixel_format)));
    for (std::uint32_t r = 0; r < count; ++r)
        if (std::memcmp(written->pixels + static_cast<std::size_t>(r) * written->stride,
                        filtered.pixels + static_cast<std::size_t>(first - crop_first + r) * filtered.stride,
                        row_bytes) != 0)
        {
            std::printf("crop-check: row %u differs from the crop descreened whole\n", first + r);
            return 1;
        }
    std::printf("crop-check: rows %u-%u of %u x %u identical to the crop descreened whole\n", first, first + count - 1,
                written->width, crop->height);
    return 0;
}

bool FilterAlone(const BitmapData& source, BitmapData& copy)
{
    CImageDescreen engine;
    engine.Create(source.resolution, source.Padding());
    return FilterStrips(engine, source, copy, [](int) { return true; }) == StripOutcome::Completed;
}

int Engine(const std::string& input, const std::string& kernel, int runs)
{
    const imagefiles::BitmapPtr source = Load(input);
    BitmapData copy(*source);
    if (!SelectEngineKernel(kernel == "stage" ? EngineKernel::StageByStage : ActiveEngineKernel()))
        return 1;
    PrintTiming("engine", BestSeconds([&]() { FilterAlone(*source, copy); }, runs), *source);
    return 0;
}

int Bands(const std::string& input, unsigned threads, int runs)
{
    const imagefiles::BitmapPtr source = Load(input);
    BitmapData copy(*source);
    const double seconds = BestSeconds([&]() { descreen::DescreenInBands(*source, copy, threads, {}); }, runs);
    PrintTiming("bands", seconds, *source);
    return 0;
}

int NoCallBack(lua_State*)
{
    return 0;
}

// Descreen(bitmap) once, the result collected at once.
void RunCommand(lua_State* L)
{
    lua_getglobal(L, "Descreen");
    lua_getglobal(L, "bench_bitmap");
    if (lua_pcall(L, 1, 1, 0) != 0 || lua_isnil(L, -1))
        std::fprintf(stderr, "descreen-timing: Descreen gave no image\n");
    lua_pop(L, 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
}

int Command(const std::string& plugin, const std::string& input)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    InstallBitmapClass(L);
    lua_pushcfunction(L, NoCallBack);
    lua_setglobal(L, "CallBack");
    host::LoadPlugin(L, plugin);
    imagefiles::BitmapPtr source = Load(input);
    const BitmapData& image = *source;
    PushBitmapObject(L, source.release());
    lua_setglobal(L, "bench_bitmap");

    BitmapData copy(image);
    const double engine_alone = BestSeconds([&]() { FilterAlone(image, copy); });
    // The copy the command makes is part of its own cost.
    const double copy_and_engine = BestSeconds([&]() {
        BitmapData fresh(image);
        FilterAlone(image, fresh);
    });
    const double command = BestSeconds([&]() { RunCommand(L); });
    host::CreateProcessCancelEvent();
    const double command_polling = BestSeconds([&]() { RunCommand(L); });
    host::RemoveProcessCancelEvent();
    PrintTiming("engine", engine_alone, image);
    PrintTiming("copy+engine", copy_and_engine, image);
    PrintTiming("command", command, image);
    PrintTiming("command+cancel-event", command_polling, image);
    lua_close(L);
    return 0;
}

int Usage()
{
    std::fprintf(stderr, "usage: descreen-timing page WIDTH HEIGHT OUTPUT [grey] [none] | large-page WIDTH HEIGHT OUTPUT | "
                         "crop-check INPUT OUTPUT FIRST COUNT | engine INPUT stage|fast [RUNS] | "
                         "bands INPUT THREADS [RUNS] | command PLUGIN INPUT\n");
    return 2;
}
}

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    try
    {
        if (mode == "page" && argc >= 5 && argc <= 7)
        {
            const std::vector<std::string> flags(argv + 5, argv + argc);
            return Page(static_cast<std::uint32_t>(std::stoul(argv[2])), static_cast<std::uint32_t>(std::stoul(argv[3])),
                        argv[4], std::count(flags.begin(), flags.end(), "grey") > 0,
                        std::count(flags.begin(), flags.end(), "none") > 0);
        }
        if (mode == "large-page" && argc == 5)
            return LargePage(static_cast<std::uint32_t>(std::stoul(argv[2])),
                             static_cast<std::uint32_t>(std::stoul(argv[3])), argv[4]);
        if (mode == "crop-check" && argc == 6)
            return CropCheck(argv[2], argv[3], static_cast<std::uint32_t>(std::stoul(argv[4])),
                             static_cast<std::uint32_t>(std::stoul(argv[5])));
        if (mode == "engine" && (argc == 4 || argc == 5))
            return Engine(argv[2], argv[3], argc == 5 ? std::stoi(argv[4]) : DEFAULT_RUNS);
        if (mode == "bands" && (argc == 4 || argc == 5))
            return Bands(argv[2], static_cast<unsigned>(std::stoul(argv[3])), argc == 5 ? std::stoi(argv[4]) : DEFAULT_RUNS);
        if (mode == "command" && argc == 4)
            return Command(argv[2], argv[3]);
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "descreen-timing: %s\n", error.what());
        return 1;
    }
    return Usage();
}
