/*
 * Builds status texts in fixed-size buffers and passes them to the host's Lua function CallBack.
 * The senders differ in what they join to the name, and each sends through RunCallBack, which
 * wraps the text in a chunk, compiles it and runs it. SendProgress also polls for cancellation and
 * keeps the last percentage in a variable shared by all callers.
 */
#include "StatusChannel.h"

#include "BoundedStrings.h"
#include "CancelPoll.h"

#include <cstdio>
#include <iostream>
#include <lua.hpp>

namespace
{
const std::size_t TEXT_CAPACITY = 2000;
const std::size_t PROGRESS_FORMAT_CAPACITY = 1996;

// Shared by every command of the library, never reset: the first 0 % after
// loading is not sent.
int last_sent_percent = 0;

void AppendToChunk(char* chunk, const char* text)
{
    // strlcat returns the length the joined text needed, so a result of 2000 or more means that
    // the chunk was cut.
    if (bsd::strlcat(chunk, text, TEXT_CAPACITY) >= TEXT_CAPACITY)
        std::cerr << "String too long" << std::endl;
}

void SendWithSuffix(lua_State* L, const char* name, const char* suffix)
{
    char text[TEXT_CAPACITY];
    bsd::strlcpy(text, name, sizeof text);
    bsd::strlcat(text, suffix, sizeof text);
    RunCallBack(L, text);
}
}

void RunCallBack(lua_State* L, const char* text)
{
    const int top = lua_gettop(L);
    char chunk[TEXT_CAPACITY] = "CallBack('";
    AppendToChunk(chunk, text);
    AppendToChunk(chunk, "')");
    // Only protected entries: a cut chunk, a missing CallBack or one that
    // raises ends here instead of unwinding through the caller.
    if (luaL_loadstring(L, chunk) == 0)
        lua_pcall(L, 0, LUA_MULTRET, 0);
    // Drops whatever the chunk left behind: its results, as LUA_MULTRET keeps them all, or the
    // error message.
    lua_settop(L, top);
}

bool SendProgress(lua_State* L, const char* name, int percent)
{
    // Polled before the comparison below, so a cancel request is noticed even when the percentage
    // has not changed.
    if (IsCancelRequested())
        return false;
    if (percent == last_sent_percent)
        return true;
    char format[PROGRESS_FORMAT_CAPACITY];
    bsd::strlcpy(format, name, sizeof format);
    bsd::strlcat(format, ":%%%d", sizeof format);
    char text[TEXT_CAPACITY];
    std::snprintf(text, sizeof text, format, percent);
    RunCallBack(L, text);
    last_sent_percent = percent;
    return true;
}

void SendOK(lua_State* L, const char* name)
{
    SendWithSuffix(L, name, ":OK");
}

void SendFail(lua_State* L, const char* name)
{
    SendWithSuffix(L, name, ":FAIL");
}

void SendFailMessage(lua_State* L, const char* name, const char* message)
{
    char text[TEXT_CAPACITY];
    bsd::strlcpy(text, name, sizeof text);
    bsd::strlcat(text, ":FAIL", sizeof text);
    bsd::strlcat(text, " - ", sizeof text);
    bsd::strlcat(text, message, sizeof text);
    RunCallBack(L, text);
}

void SendFalse(lua_State* L, const char* name)
{
    SendWithSuffix(L, name, ":FALSE");
}

void SendFunctionError(lua_State* L, const char* function, const char* message)
{
    char text[TEXT_CAPACITY] = "Error in function ";
    bsd::strlcat(text, function, sizeof text);
    bsd::strlcat(text, " - ", sizeof text);
    bsd::strlcat(text, message, sizeof text);
    RunCallBack(L, text);
}
