// One Lua 5.1 state set up as the image engine: the standard libraries, the
// LBitmapData class, the host's script functions, the default CallBack, the
// process's cancel event and the Ctrl-C handling. Plug-ins are loaded into it
// and scripts run in it.
#ifndef HOST_SCRIPT_HOST_SCRIPT_HOST_H
#define HOST_SCRIPT_HOST_SCRIPT_HOST_H

#include <lua.hpp>

#include <string>
#include <vector>

namespace host
{
const int SUCCESS_EXIT_STATUS = 0;
const int FAILURE_EXIT_STATUS = 1;

class ScriptHost
{
public:
    // program names the host in its messages. Throws HostError.
    explicit ScriptHost(std::string program);
    ~ScriptHost();
    ScriptHost(const ScriptHost&) = delete;
    ScriptHost& operator=(const ScriptHost&) = delete;

    lua_State* State() const { return m_state; }
    // Script errors come with a traceback unless turned off here.
    void ShowTracebacks(bool show) { m_tracebacks = show; }

    // Throws HostError; see PluginLoader.h for the default's search order.
    void LoadPlugin(const std::string& path);
    void LoadDefaultPlugin();

    // Runs a script file as the standalone interpreter does: the global
    // table arg holds the script (arg[0]) and its arguments, which the chunk
    // also gets as "...". Errors go to standard error. Returns the exit
    // status: 0, 1 after an error, 130 after an interrupt.
    int RunFile(const std::string& script, const std::vector<std::string>& arguments);
    // Runs code with the argument_count values on top of the stack as "...".
    int RunChunk(const std::string& code, const std::string& chunk_name, int argument_count);

private:
    // Calls the function below the arguments; reports an error.
    int Call(int argument_count);

    std::string m_program;
    lua_State* m_state;
    bool m_tracebacks = true;
};
}

#endif
