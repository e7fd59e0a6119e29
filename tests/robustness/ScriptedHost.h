// A host for the robustness tests: the recording script state of the
// plug-in's tests with a plug-in library loaded by dlopen and registered in it.
#ifndef TESTS_ROBUSTNESS_SCRIPTED_HOST_H
#define TESTS_ROBUSTNESS_SCRIPTED_HOST_H

#include "LBitmapData.h"
#include "ScriptState.h"

#include <cstdint>
#include <string>
#include <vector>

using Texts = std::vector<std::string>;

class ScriptedHost : public ScriptState
{
public:
    // Throws std::runtime_error when the state or the plug-in cannot be had.
    explicit ScriptedHost(const char* plugin_path);
    // The same on a state whose allocations go through the given allocator.
    ScriptedHost(const char* plugin_path, lua_Alloc allocate, void* context);

    // The status texts recorded so far; the record starts afresh.
    std::vector<std::string> TakeTexts();
};

// A record made the way a host makes one: rows padded to 4 bytes, pixels a
// screened-looking pattern, padding bytes a marker of their own.
BitmapData* NewPatternImage(std::uint32_t width, std::uint32_t height, std::int32_t format,
                            std::uint32_t resolution = 600);

// The images of the allocation-failure tables: one strip without progress
// texts, and fifty strips with theirs.
struct PatternImageCase
{
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::int32_t format;
};
extern const PatternImageCase ONE_AND_FIFTY_STRIPS[2];

// Header fields and every pixel byte, padding included.
std::vector<unsigned char> ImageBytes(const BitmapData& record);

#endif
