/*
 * Sets up a Lua state with its bitmap class, host functions, cancel event and interrupt handlers,
 * and takes it down again. RunFile and RunChunk compile their code, place the function below its
 * arguments and hand over to Call. Call runs it in protected mode, prints an error and turns the
 * outcome into an exit status. Code that does not compile is reported without reaching Call.
 */
#include "ScriptHost.h"

#include "HostError.h"
#include "HostFunctions.h"
#include "Interrupts.h"
#include "LBitmapData.h"
#include "PluginLoader.h"
#include "ProcessCancelEvent.h"

#include <cstdio>
#include <cstring>

namespace host
{
namespace
{
// Adds a traceback to script errors, as the standalone interpreter does; an
// interrupt needs none.
int AddTraceback(lua_State* L)
{
    const char* message = lua_tostring(L, 1);
    // The error object is still on top here, so it is passed on unchanged.
    if (!message || std::strcmp(message, INTERRUPTED_MESSAGE) == 0)
        return 1;
    lua_getfield(L, LUA_GLOBALSINDEX, "debug");
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, "traceback");
        if (lua_isfunction(L, -1))
        {
            lua_pushvalue(L, 1);
            // Level 2 starts the trace at the function that failed, leaving out this handler and
            // traceback itself.
            lua_pushinteger(L, 2);
            lua_call(L, 2, 1);
            return 1;
        }
    }
    // Without a usable debug.traceback, drops the looked-up values so that the plain message is
    // returned.
    lua_settop(L, 1);
    return 1;
}
}

ScriptHost::ScriptHost(std::string program) : m_program(std::move(program)), m_state(luaL_newstate())
{
    if (!m_state)
        throw HostError("not enough memory for a script state");
    luaL_openlibs(m_state);
    InstallBitmapClass(m_state);
    InstallHostFunctions(m_state);
    if (!CreateProcessCancelEvent())
        std::fprintf(stderr, "%s: warning: cannot create the cancel event %s; Ctrl-C will not stop a running command\n",
                     m_program.c_str(), ProcessCancelEventName());
    InstallInterruptHandlers(m_state);
}

ScriptHost::~ScriptHost()
{
    // The handlers go first, since an interrupt would otherwise set a hook on a closed state.
    RemoveInterruptHandlers();
    lua_close(m_state);
    RemoveProcessCancelEvent();
}

void ScriptHost::LoadPlugin(const std::string& path)
{
    host::LoadPlugin(m_state, path);
}

void ScriptHost::LoadDefaultPlugin()
{
    host::LoadPlugin(m_state, FindDefaultPlugin());
}

int ScriptHost::RunFile(const std::string& script, const std::vector<std::string>& arguments)
{
    lua_State* L = m_state;
    // The 2 reserves room for the indices -1 (program) and 0 (script), which lie outside the array
    // part.
    lua_createtable(L, static_cast<int>(arguments.size()), 2);
    lua_pushstring(L, m_program.c_str());
    lua_rawseti(L, -2, -1);
    lua_pushstring(L, script.c_str());
    lua_rawseti(L, -2, 0);
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        lua_pushstring(L, arguments[i].c_str());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    lua_setglobal(L, "arg");

    if (luaL_loadfile(L, script.c_str()) != 0)
    {
        std::fprintf(stderr, "%s: %s\n", m_program.c_str(), lua_tostring(L, -1));
        lua_pop(L, 1);
        return FAILURE_EXIT_STATUS;
    }
    for (const std::string& argument : arguments)
        lua_pushstring(L, argument.c_str());
    return Call(static_cast<int>(arguments.size()));
}

int ScriptHost::RunChunk(const std::string& code, const std::string& chunk_name, int argument_count)
{
    lua_State* L = m_state;
    if (luaL_loadbuffer(L, code.data(), code.size(), chunk_name.c_str()) != 0)
    {
        std::fprintf(stderr, "%s: %s\n", m_program.c_str(), lua_tostring(L, -1));
        // Drops the caller's arguments too, so that they are consumed whether or not the code
        // compiles.
        lua_pop(L, 1 + argument_count);
        return FAILURE_EXIT_STATUS;
    }
    // Moves the chunk below the arguments pushed before it, as lua_pcall expects: with two
    // arguments, to index -3.
    lua_insert(L, -(argument_count + 1));
    return Call(argument_count);
}

int ScriptHost::Call(int argument_count)
{
    lua_State* L = m_state;
    int handler_index = 0;
    if (m_tracebacks)
    {
        // The function's own position, which the handler takes over: with two arguments and a top
        // of 3 this is 1, and the function moves up to 2.
        handler_index = lua_gettop(L) - argument_count;
        lua_pushcfunction(L, AddTraceback);
        lua_insert(L, handler_index);
    }
    const int result = lua_pcall(L, argument_count, 0, handler_index);
    // lua_pcall leaves the handler in place, below the error message if there is one.
    if (m_tracebacks)
        lua_remove(L, handler_index);
    if (result == 0)
        return SUCCESS_EXIT_STATUS;
    const char* message = lua_tostring(L, -1);
    // The flag decides, not the message, so any error that ends the script after an interrupt is
    // reported as the interrupt.
    const bool interrupted = InterruptRequested();
    std::fprintf(stderr, "%s: %s\n", m_program.c_str(),
                 interrupted ? INTERRUPTED_MESSAGE : (message ? message : "error object is not a string"));
    lua_pop(L, 1);
    return interrupted ? INTERRUPTED_EXIT_STATUS : FAILURE_EXIT_STATUS;
}
}
