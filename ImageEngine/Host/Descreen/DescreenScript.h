// The descreen tool's built-in script (descreen.lua, compiled in).
#ifndef HOST_DESCREEN_DESCREEN_SCRIPT_H
#define HOST_DESCREEN_DESCREEN_SCRIPT_H

namespace descreen
{
extern const char* const DESCREEN_SCRIPT;
}

#endif
