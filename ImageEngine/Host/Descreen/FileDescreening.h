// The descreen tool's own way through the files: every page loaded,
// descreened in bands on several threads with the built-in engine and saved,
// several files at once when asked. Texts and exit status are those of the
// tool's script: progress and outcomes as the host's CallBack shows them,
// "INPUT -> OUTPUT" on standard output, failures on standard error.
#ifndef HOST_DESCREEN_FILE_DESCREENING_H
#define HOST_DESCREEN_FILE_DESCREENING_H

#include "BandedDescreen.h"
#include "OutputPlan.h"

#include <cstdint>
#include <vector>

namespace descreen
{
struct FileRunSettings
{
    unsigned threads = 1; // per image
    unsigned jobs = 1;    // files at once
    bool quiet = false;
    std::uint32_t dpi = 0; // 0 keeps the file's
    bool smallest_files = false;
    MethodSettings method;
};

// Returns the exit status: 0, 1 when a file failed, 130 after Ctrl-C.
int DescreenFiles(const std::vector<Job>& jobs, const FileRunSettings& settings);
}

#endif
