// The descreen tool's own way through the files: every page streamed from
// its file through the built-in engine on several threads into the output,
// several files at once when asked. Texts and exit status are those of the
// tool's script: progress and outcomes as the host's CallBack shows them,
// "INPUT -> OUTPUT" on standard output, failures on standard error.
#ifndef HOST_DESCREEN_FILE_DESCREENING_H
#define HOST_DESCREEN_FILE_DESCREENING_H

#include "FileStream.h"
#include "OutputPlan.h"

#include <vector>

namespace descreen
{
struct FileRunSettings
{
    unsigned jobs = 1; // files at once
    bool quiet = false;
    // Says which pages the format makes the decoder hold whole.
    bool verbose = false;
    FileStreamSettings file; // each file's; the tool's interrupt check is its own
};

// Returns the exit status: 0, 1 when a file failed, 130 after Ctrl-C.
int DescreenFiles(const std::vector<Job>& jobs, const FileRunSettings& settings);
}

#endif
