// The parts of a log line that change from run to run, made comparable.
#ifndef DIAGNOSTICS_LINE_SHAPES_H
#define DIAGNOSTICS_LINE_SHAPES_H

#include "SystemText.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace diagnostics_test
{
// The calling thread's id as the prefix shows it.
inline std::string ThreadPiece()
{
    char text[64];
    std::snprintf(text, sizeof text, "{%lX}", platform::CurrentThreadId());
    return text;
}

inline bool IsClockText(const std::string& text)
{
    if (text.size() != 8 || text[2] != ':' || text[5] != ':')
        return false;
    for (const std::size_t digit : {0u, 1u, 3u, 4u, 6u, 7u})
        if (!std::isdigit(static_cast<unsigned char>(text[digit])))
            return false;
    return text.substr(0, 2) < "24" && text[3] < '6' && text[6] < '7';
}

// A leading bracketed time becomes "[TIME]". Its exact form is the
// platform's (the POSIX one is "hh:mm:ss"; a locale may add more), so only
// its start is checked here.
inline std::string WithTimeMasked(const std::string& line)
{
    const std::size_t end = line.find(']');
    if (line.empty() || line[0] != '[' || end == std::string::npos)
        return line;
    const std::string time = line.substr(1, end - 1);
    if (time.empty() || !std::isdigit(static_cast<unsigned char>(time[0])) || time.find(':') == std::string::npos)
        return line;
    return "[TIME]" + line.substr(end + 1);
}
}

#endif
