// A host for the robustness tests: a Lua 5.1 state with the LBitmapData
// class, a CallBack that records every status text, and a plug-in library
// loaded with dlopen and registered in it.
#ifndef TESTS_ROBUSTNESS_SCRIPTED_HOST_H
#define TESTS_ROBUSTNESS_SCRIPTED_HOST_H

#include "LBitmapData.h"

#include <cstdint>
#include <string>
#include <vector>

using Texts = std::vector<std::string>;

class ScriptedHost
{
public:
    // Throws std::runtime_error when the state or the plug-in cannot be had.
    explicit ScriptedHost(const char* plugin_path);
    ~ScriptedHost();
    ScriptedHost(const ScriptedHost&) = delete;
    ScriptedHost& operator=(const ScriptedHost&) = delete;

    lua_State* L() const { return state_; }

    // Runs a chunk: the error message, or an empty text on success.
    std::string Run(const std::string& chunk);
    Texts TakeTexts();

    // Hands an owned record to a new object stored in a global.
    void SetObject(const char* global, BitmapData* record);
    // The record of the object in a global; null when there is none.
    const BitmapData* RecordOf(const char* global) const;

private:
    lua_State* state_;
};

// A record made the way a host makes one: rows padded to 4 bytes, pixels a
// screened-looking pattern, padding bytes a marker of their own.
BitmapData* NewPatternImage(std::uint32_t width, std::uint32_t height, std::int32_t format,
                            std::uint32_t resolution = 600);

// Header fields and every pixel byte, padding included.
std::vector<unsigned char> ImageBytes(const BitmapData& record);

#endif
