// descreen-timing: the measurements behind bench/peers.py.
//
//   descreen-timing page WIDTH HEIGHT OUTPUT [grey]
//       a screened page of that size (the 600 dpi sample scans, tiled and
//       mirrored), saved in the format of OUTPUT's extension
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
#include "StripSchedule.h"

#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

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

// Mirrored tiles keep the screen continuous across tile edges.
int Page(std::uint32_t width, std::uint32_t height, const std::string& output, bool grey)
{
    const imagefiles::BitmapPtr tile = Load(std::string(DESCREEN_SAMPLES_DIR) + "/" + (grey ? SAMPLE_GREY : SAMPLE_COLOUR));
    const std::uint32_t bytes = tile->BitsPerPixel() / 8;
    imagefiles::BitmapPtr page = imagefiles::AllocateBitmap(width, height, static_cast<PixelFormat>(tile->pixel_format),
                                                            tile->resolution);
    for (std::uint32_t y = 0; y < height; ++y)
    {
        const std::uint32_t period_y = y % (2 * tile->height);
        const std::uint32_t ty = period_y < tile->height ? period_y : 2 * tile->height - 1 - period_y;
        for (std::uint32_t x = 0; x < width; ++x)
        {
            const std::uint32_t period_x = x % (2 * tile->width);
            const std::uint32_t tx = period_x < tile->width ? period_x : 2 * tile->width - 1 - period_x;
            std::memcpy(page->pixels + static_cast<std::size_t>(y) * page->stride + x * bytes,
                        tile->pixels + static_cast<std::size_t>(ty) * tile->stride + tx * bytes, bytes);
        }
    }
    imagefiles::SaveImageFile(output, {page.get()}, imagefiles::SaveOptions());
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
    std::fprintf(stderr, "usage: descreen-timing page WIDTH HEIGHT OUTPUT [grey] | engine INPUT stage|fast [RUNS] | "
                         "bands INPUT THREADS [RUNS] | command PLUGIN INPUT\n");
    return 2;
}
}

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    try
    {
        if (mode == "page" && (argc == 5 || argc == 6))
            return Page(static_cast<std::uint32_t>(std::stoul(argv[2])), static_cast<std::uint32_t>(std::stoul(argv[3])),
                        argv[4], argc == 6 && std::string(argv[5]) == "grey");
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
