// A Lua function for the scripts of the resource tests: the resident memory
// of the process that runs the script, in KiB, from /proc.
#ifndef TESTS_ROBUSTNESS_RESIDENT_MEMORY_SCRIPT_H
#define TESTS_ROBUSTNESS_RESIDENT_MEMORY_SCRIPT_H

#define RESIDENT_KIB_FUNCTION                                                                                           \
    "local function resident_kib()\n"                                                                                  \
    "  for line in io.lines('/proc/self/status') do\n"                                                                 \
    "    local kib = line:match('^VmRSS:%s+(%d+)')\n"                                                                  \
    "    if kib then return tonumber(kib) end\n"                                                                       \
    "  end\n"                                                                                                          \
    "end\n"

#endif
