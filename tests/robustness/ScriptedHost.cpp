/*
 * Connects a plug-in library to a Lua state and supplies the bitmaps that tests feed to it. Both
 * constructors let the base class build the state first, then look up the library's entry function
 * and call it on that state. The image helpers are deterministic: equal arguments give equal
 * bytes, and a record flattened to a vector can be compared with another by value.
 */
#include "ScriptedHost.h"

#include "GlobalHeap.h"
#include "PluginEntry.h"

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>

namespace
{
// Loaded once per process and never unloaded, as a host keeps its plug-ins.
RegisterInEngineFunction PluginEntry(const char* path)
{
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call; opening the same
    // path again yields the same handle.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        throw std::runtime_error(dlerror());
    void* entry = dlsym(library, "register_in_engine");
    if (entry == nullptr)
        throw std::runtime_error(dlerror());
    return reinterpret_cast<RegisterInEngineFunction>(entry);
}
}

ScriptedHost::ScriptedHost(const char* plugin_path)
{
    PluginEntry(plugin_path)(L());
}

ScriptedHost::ScriptedHost(const char* plugin_path, lua_Alloc allocate, void* context)
    : ScriptState(allocate, context)
{
    PluginEntry(plugin_path)(L());
}

std::vector<std::string> ScriptedHost::TakeTexts()
{
    // Copied before the record is cleared, so the caller keeps the texts.
    std::vector<std::string> texts = ScriptState::Texts();
    ClearTexts();
    return texts;
}

BitmapData* NewPatternImage(std::uint32_t width, std::uint32_t height, std::int32_t format,
                            std::uint32_t resolution)
{
    BitmapData* record = new BitmapData();
    record->width = width;
    record->height = height;
    record->pixel_format = format;
    record->resolution = resolution;
    const std::uint32_t row_bytes = width * record->BitsPerPixel() / 8;
    // A row of 99 bytes gets a stride of 100, with one padding byte.
    record->stride = (row_bytes + 3) / 4 * 4;
    const std::size_t size = static_cast<std::size_t>(height) * record->stride;
    record->pixels = static_cast<unsigned char*>(platform::AllocateGlobalBlock(size));
    if (record->pixels == nullptr)
    {
        // Nothing else owns the record yet, so it must go before the throw.
        delete record;
        throw std::bad_alloc();
    }
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t i = 0; i < record->stride; ++i)
        {
            // A 4-pixel dot screen over a ramp; padding bytes keep 0xA5.
            const bool dot = ((i / 3) % 4 < 2) == (y % 4 < 2);
            // Here i counts bytes, so i / 3 is the column of a three-byte pixel. The sum peaks at
            // 159 + 90 = 249 and fits a byte.
            record->pixels[static_cast<std::size_t>(y) * record->stride + i] =
                i < row_bytes ? static_cast<unsigned char>((i + 2 * y) % 160 + (dot ? 90 : 0)) : 0xA5;
        }
    return record;
}

const PatternImageCase ONE_AND_FIFTY_STRIPS[2] = {
    {"Gray40x30", 40, 30, FORMAT_GRAY},
    {"Rgb33x450", 33, 450, FORMAT_RGB},
};

std::vector<unsigned char> ImageBytes(const BitmapData& record)
{
    const std::size_t pixel_bytes =
        record.pixels == nullptr ? 0 : static_cast<std::size_t>(record.height) * record.stride;
    // Four header fields of 4 bytes and the resolution make 20; a record without pixels gives just
    // these.
    std::vector<unsigned char> bytes(20 + pixel_bytes);
    // width, height, stride and pixel_format lie side by side at the start.
    std::memcpy(bytes.data(), &record.width, 16);
    std::memcpy(bytes.data() + 16, &record.resolution, 4);
    if (pixel_bytes > 0)
        std::memcpy(bytes.data() + 20, record.pixels, pixel_bytes);
    return bytes;
}
