/*
 * Owns a Lua state that has the standard libraries, the bitmap class and a CallBack which appends
 * every status text to the global table status_texts. Tests use it to run chunks, to place bitmap
 * records in globals and to read back texts and records.
 */
#include "ScriptState.h"

#include <stdexcept>

namespace
{
const char* const RECORDING_CALLBACK =
    "status_texts = {}\n"
    "function CallBack(text) status_texts[#status_texts + 1] = text end\n";
}

ScriptState::ScriptState() : ScriptState(luaL_newstate())
{
}

ScriptState::ScriptState(lua_Alloc allocate, void* context) : ScriptState(lua_newstate(allocate, context))
{
}

ScriptState::ScriptState(lua_State* state) : state_(state)
{
    if (state_ == nullptr)
        throw std::runtime_error("no Lua state");
    luaL_openlibs(state_);
    InstallBitmapClass(state_);
    if (luaL_dostring(state_, RECORDING_CALLBACK) != 0)
        throw std::runtime_error(lua_tostring(state_, -1));
}

ScriptState::~ScriptState()
{
    lua_close(state_);
}

std::string ScriptState::Run(const std::string& chunk)
{
    const int top = lua_gettop(state_);
    std::string error;
    if (luaL_dostring(state_, chunk.c_str()) != 0)
        error = lua_isstring(state_, -1) ? lua_tostring(state_, -1) : "(error without text)";
    // Drops the error message or any values the chunk returned, so that repeated runs do not fill
    // the stack.
    lua_settop(state_, top);
    return error;
}

std::vector<std::string> ScriptState::Texts() const
{
    std::vector<std::string> texts;
    lua_getglobal(state_, "status_texts");
    const int count = lua_istable(state_, -1) ? static_cast<int>(lua_objlen(state_, -1)) : 0;
    for (int i = 1; i <= count; ++i)
    {
        lua_rawgeti(state_, -1, i);
        texts.emplace_back(lua_isstring(state_, -1) ? lua_tostring(state_, -1) : "");
        lua_pop(state_, 1);
    }
    lua_pop(state_, 1);
    return texts;
}

void ScriptState::ClearTexts()
{
    // CallBack looks up the global at each call, so a new table is enough to forget the earlier
    // texts.
    lua_newtable(state_);
    lua_setglobal(state_, "status_texts");
}

void ScriptState::SetObject(const char* global, BitmapData* record)
{
    PushBitmapObject(state_, record);
    lua_setglobal(state_, global);
}

BitmapData* ScriptState::RecordOf(const char* global) const
{
    lua_getglobal(state_, global);
    // Gives null for a global that holds no object, such as a nil result.
    BitmapData* record = lua_isuserdata(state_, -1) ? FetchBitmapObject(state_, -1)->record : nullptr;
    lua_pop(state_, 1);
    return record;
}
