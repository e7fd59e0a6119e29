// The host's default global CallBack(text [, label]). Plug-ins send it status
// texts: "NAME:%N" progress, "NAME:OK", "NAME:FAIL…", "NAME:FALSE" and
// "Error in function …". Progress is a bar on standard error when that is a
// terminal and plain "NAME: N%" lines otherwise; the rest become status
// lines. The optional label (for example "[2/5] scan.tif") leads every line.
#ifndef HOST_SCRIPT_HOST_DEFAULT_CALL_BACK_H
#define HOST_SCRIPT_HOST_DEFAULT_CALL_BACK_H

#include <lua.hpp>

#include <string>

namespace host
{
int DefaultCallBack(lua_State* L);

// The display behind it, apart so that tests see its output.
class StatusDisplay
{
public:
    explicit StatusDisplay(bool terminal) : m_terminal(terminal) {}

    // What to write for one status text; keeps whether a bar is showing.
    std::string Render(const std::string& text, const std::string& label);

private:
    std::string EndBar();

    bool m_terminal;
    bool m_bar_showing = false;
};
}

#endif
