/*
 * Writes status messages of the form NAME:REST to stderr, as progress or as an outcome in words.
 * Render redraws a bar in place on a terminal and prints plain lines elsewhere. m_bar_showing
 * carries over from call to call, so that the first other message after a bar starts on a line of
 * its own.
 */
#include "DefaultCallBack.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace host
{
namespace
{
const int BAR_WIDTH = 30;

struct StatusText
{
    std::string name;
    std::string rest; // after "NAME:"
};

bool SplitStatus(const std::string& text, StatusText& status)
{
    // Splits at the first colon, so the rest may hold more of them. Text with no colon, or with
    // nothing before it, has no name and is refused.
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    status.name = text.substr(0, colon);
    status.rest = text.substr(colon + 1);
    return true;
}

// "%42" gives 42; anything else -1.
int ProgressPercent(const std::string& rest)
{
    if (rest.size() < 2 || rest[0] != '%')
        return -1;
    char* end = nullptr;
    // strtol stops at the first character that is no digit, so "%42x" leaves end on the x and
    // gives -1.
    const long percent = std::strtol(rest.c_str() + 1, &end, 10);
    if (*end != '\0' || percent < 0 || percent > 100)
        return -1;
    return static_cast<int>(percent);
}

std::string Bar(int percent)
{
    // Rounds down: 42 percent gives 42 * 30 / 100 = 12 marks and 18 dots. The percentage must lie
    // within 0 to 100, or one of the two counts would be negative.
    const int filled = percent * BAR_WIDTH / 100;
    return "[" + std::string(filled, '#') + std::string(BAR_WIDTH - filled, '.') + "]";
}

std::string Prefix(const std::string& label)
{
    return label.empty() ? std::string() : label + " ";
}

// The outcome in words; texts of no known form pass unchanged.
std::string StatusLine(const std::string& text)
{
    StatusText status;
    if (!SplitStatus(text, status))
        return text;
    if (status.rest == "OK")
        return status.name + ": done";
    if (status.rest == "FALSE")
        return status.name + ": cancelled";
    // Whatever follows FAIL is kept, so "Scan:FAIL (3)" becomes "Scan: failed (3)".
    if (status.rest.compare(0, 4, "FAIL") == 0)
        return status.name + ": failed" + status.rest.substr(4);
    return text;
}
}

std::string StatusDisplay::EndBar()
{
    if (!m_bar_showing)
        return std::string();
    m_bar_showing = false;
    return "\n";
}

std::string StatusDisplay::Render(const std::string& text, const std::string& label)
{
    StatusText status;
    const int percent = SplitStatus(text, status) ? ProgressPercent(status.rest) : -1;
    if (percent >= 0)
    {
        const std::string percent_text = std::to_string(percent) + "%";
        if (!m_terminal)
            return Prefix(label) + status.name + ": " + percent_text + "\n";
        m_bar_showing = true;
        // The carriage return goes back over the previous bar, and the escape sequence clears what
        // a longer line left behind. No newline follows, so EndBar has to supply it later.
        return "\r" + Prefix(label) + status.name + " " + Bar(percent) + " " + percent_text + "\033[K";
    }
    return EndBar() + Prefix(label) + StatusLine(text) + "\n";
}

int DefaultCallBack(lua_State* L)
{
    // Static, because the display must remember between calls whether a bar is showing.
    static StatusDisplay display(isatty(STDERR_FILENO) == 1);
    // Both argument checks may raise a Lua error, so they come before any string is built.
    const char* text = luaL_checkstring(L, 1);
    const char* label = luaL_optstring(L, 2, "");
    {
        const std::string output = display.Render(text, label);
        std::fwrite(output.data(), 1, output.size(), stderr);
        std::fflush(stderr);
    }
    return 0;
}
}
