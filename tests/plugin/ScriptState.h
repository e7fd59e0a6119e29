// A Lua state as a host sets it up: standard libraries, the LBitmapData class,
// and a CallBack that records every status text it is given.
#ifndef TESTS_PLUGIN_SCRIPT_STATE_H
#define TESTS_PLUGIN_SCRIPT_STATE_H

#include "LBitmapData.h"

#include <string>
#include <vector>

class ScriptState
{
public:
    ScriptState();
    // A state whose every allocation goes through the given allocator.
    ScriptState(lua_Alloc allocate, void* context);
    ~ScriptState();
    ScriptState(const ScriptState&) = delete;
    ScriptState& operator=(const ScriptState&) = delete;

    lua_State* L() const { return state_; }

    // Runs a chunk; the error message, or an empty text on success.
    std::string Run(const std::string& chunk);
    std::vector<std::string> Texts() const;
    void ClearTexts();

    // Hands an owned record to a new object stored in a global.
    void SetObject(const char* global, BitmapData* record);
    // The record held by the object in a global; null once deleted.
    BitmapData* RecordOf(const char* global) const;

private:
    // Takes the new state over and sets it up as a host does.
    explicit ScriptState(lua_State* state);

    lua_State* state_;
};

#endif
