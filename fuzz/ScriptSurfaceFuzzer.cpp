// The script surface: scripts built from the input call Descreen and every
// LBitmapData method and metamethod with values of any type, images of every
// format and odd strides, deleted images, results of earlier calls, and
// CallBacks that misbehave. Script errors are answers; a crash, a sanitizer
// report or a leak once the state is closed is a finding.
#include "DescreenCommand.h"
#include "GlobalHeap.h"
#include "LBitmapData.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
const int MAX_STATEMENTS = 40;

// Values a statement may pass; "pool[i]" are the images and results so far.
const char* const CONSTANTS[] = {
    "nil", "true", "false", "0", "1", "-1", "2", "7", "8", "0.5", "-0.5", "255", "256",
    "2^31", "2^31 - 1", "-2^31", "2^32", "2^32 - 1", "2^53", "-2^53", "1e308", "-1e308", "1/0", "-1/0", "0/0",
    "''", "'x'", "string.rep('y', 3000)", "'Descreen:OK'", "{}", "{1, 2, 3}", "print", "io.stdout",
    "newproxy(true)", "coroutine.create(print)", "pool", "M",
};

const char* const METHODS[] = {
    "Width", "Height", "Padding", "Stride", "Bpp", "Resolution", "Delete", "IsEqual",
    "IsRGB", "IsGray", "IsIndexed", "IsBW", "GetColor", "__gc", "__tostring",
};

const char* const CALLBACKS[] = {
    "function(text) texts = texts + 1 end",
    "function(text) error('refused: ' .. text) end",
    "42",
    "nil",
    "function(text) collectgarbage('collect') end",
    "function(text) local v = pool[1 + texts % #pool] texts = texts + 1 pcall(M.Delete, v) end",
    // Nested calls, two levels deep at most and a few in all.
    "function(text) if depth < 2 and nested < 6 then depth = depth + 1 nested = nested + 1 pcall(Descreen, pool[1 + nested % #pool]) depth = depth - 1 end end",
};

// Every code from 0 to 9 and one far outside.
const std::int32_t FORMATS[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1, 1000};

// NewImage(width, height, extra stride, format, resolution, palette count):
// an image as a host makes it, rows of at least the bytes they need.
int NewImage(lua_State* L)
{
    BitmapData* record = new BitmapData();
    record->width = static_cast<std::uint32_t>(luaL_checkinteger(L, 1));
    record->height = static_cast<std::uint32_t>(luaL_checkinteger(L, 2));
    record->pixel_format = static_cast<std::int32_t>(luaL_checkinteger(L, 4));
    const std::uint32_t row_bytes = (record->width * record->BitsPerPixel() + 7) / 8;
    record->stride = row_bytes + static_cast<std::uint32_t>(luaL_checkinteger(L, 3));
    record->resolution = static_cast<std::uint32_t>(luaL_checkinteger(L, 5));
    record->palette.count = static_cast<std::uint32_t>(luaL_checkinteger(L, 6));
    for (std::uint32_t i = 0; i < 256; ++i)
        record->palette.entries[i] = PaletteEntry{static_cast<unsigned char>(i), static_cast<unsigned char>(i * 7),
                                                  static_cast<unsigned char>(255 - i)};
    record->palette_extra = 42;
    const std::size_t size = static_cast<std::size_t>(record->height) * record->stride;
    record->pixels = static_cast<unsigned char*>(platform::AllocateGlobalBlock(size));
    for (std::size_t i = 0; i < size; ++i)
        record->pixels[i] = static_cast<unsigned char>(i * 29 + record->width);
    PushBitmapObject(L, record);
    return 1;
}

std::string Value(FuzzedDataProvider& input)
{
    switch (input.ConsumeIntegralInRange(0, 5))
    {
    case 0:
    case 1:
    case 2:
        return "pool[" + std::to_string(input.ConsumeIntegralInRange(1, 12)) + "]";
    case 3:
        return std::to_string(input.ConsumeIntegral<std::int32_t>());
    default:
        return CONSTANTS[input.ConsumeIntegralInRange<std::size_t>(0, std::size(CONSTANTS) - 1)];
    }
}

// Up to three values, each after a comma.
std::string Arguments(FuzzedDataProvider& input)
{
    std::string arguments;
    const int count = input.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < count; ++i)
        arguments += ", " + Value(input);
    return arguments;
}

std::string ArgumentList(FuzzedDataProvider& input)
{
    const std::string arguments = Arguments(input);
    return arguments.empty() ? arguments : arguments.substr(2);
}

std::string NewImageCall(FuzzedDataProvider& input)
{
    // Mostly small; now and then tall enough for several strips.
    const int height = input.ConsumeBool() ? input.ConsumeIntegralInRange(0, 12) : input.ConsumeIntegralInRange(0, 420);
    return "NewImage(" + std::to_string(input.ConsumeIntegralInRange(0, 17)) + ", " + std::to_string(height) + ", " +
           std::to_string(input.ConsumeIntegralInRange(0, 9)) + ", " +
           std::to_string(FORMATS[input.ConsumeIntegralInRange<std::size_t>(0, std::size(FORMATS) - 1)]) + ", " +
           std::to_string(input.ConsumeIntegralInRange(0, 1300)) + ", " +
           std::to_string(input.ConsumeIntegralInRange(0, 256)) + ")";
}

std::string Statement(FuzzedDataProvider& input)
{
    const std::string slot_number = std::to_string(input.ConsumeIntegralInRange(1, 12));
    const std::string slot = "pool[" + slot_number + "]";
    switch (input.ConsumeIntegralInRange(0, 9))
    {
    case 0:
        return slot + " = " + NewImageCall(input);
    case 1:
    case 2:
        return "keep(" + slot_number + ", pcall(Descreen" + Arguments(input) + "))";
    case 3:
        return slot + " = " + Value(input);
    case 4:
        return "collectgarbage('collect')";
    case 5:
        return "CallBack = " + std::string(CALLBACKS[input.ConsumeIntegralInRange<std::size_t>(0, std::size(CALLBACKS) - 1)]);
    case 6:
        // Method syntax on a value of any type.
        return "pcall(function() return (" + Value(input) + "):" +
               METHODS[input.ConsumeIntegralInRange<std::size_t>(0, std::size(METHODS) - 1)] + "(" +
               ArgumentList(input) + ") end)";
    default:
        return "keep(" + slot_number + ", pcall(M." +
               METHODS[input.ConsumeIntegralInRange<std::size_t>(0, std::size(METHODS) - 1)] + Arguments(input) +
               "))";
    }
}

const char* const PRELUDE =
    "M = ...\n"
    "texts, depth, nested = 0, 0, 0\n"
    "function CallBack(text) texts = texts + 1 end\n"
    "function keep(slot, ok, value) if ok and value ~= nil then pool[slot] = value end end\n"
    "pool = {NewImage(5, 3, 1, 3, 300, 0), NewImage(7, 4, 0, 5, 600, 0), NewImage(13, 3, 0, 6, 150, 0),\n"
    "        NewImage(4, 4, 1, 8, 300, 16), NewImage(3, 2, 3, 4, 300, 0), NewImage(2, 2, 0, 0, 300, 0),\n"
    "        NewImage(0, 0, 0, 5, 300, 0), NewImage(3, 405, 1, 5, 300, 0)}\n"
    "pool[9] = NewImage(2, 2, 0, 3, 300, 0) pool[9]:Delete()\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    std::string script;
    for (int i = 0; i < MAX_STATEMENTS && input.remaining_bytes() > 0; ++i)
        script += Statement(input) + "\n";

    // Shows the script of a finding when the fuzzer is run on its input.
    if (std::getenv("FUZZ_PRINT_SCRIPT") != nullptr)
        std::fprintf(stderr, "%s%s", PRELUDE, script.c_str());

    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    InstallBitmapClass(L);
    lua_register(L, "Descreen", Descreen);
    lua_register(L, "NewImage", NewImage);
    if (luaL_loadstring(L, PRELUDE) == 0)
    {
        luaL_getmetatable(L, "LBitmapData");
        lua_pcall(L, 1, 0, 0);
    }
    // The statements are one chunk, so that an error ends it as it would end
    // a host script.
    if (luaL_loadstring(L, script.c_str()) != 0)
    {
        // Every script the generator writes is valid Lua.
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        std::abort();
    }
    lua_pcall(L, 0, 0, 0);
    lua_close(L);
    return 0;
}
