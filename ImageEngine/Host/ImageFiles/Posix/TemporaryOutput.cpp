#include "TemporaryOutput.h"

#include "ImageFile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace imagefiles
{
namespace
{
// Only one save runs at a time: the host runs scripts on one thread.
char g_pending_path[4096];
volatile std::sig_atomic_t g_pending = 0;

std::string ErrorText(int error)
{
    return std::strerror(error);
}

void SetPending(const std::string& path)
{
    if (path.size() >= sizeof g_pending_path)
        return;
    g_pending = 0;
    std::memcpy(g_pending_path, path.c_str(), path.size() + 1);
    g_pending = 1;
}
}

TemporaryOutput::TemporaryOutput(const std::string& target) : m_target(target)
{
    std::vector<char> name(target.begin(), target.end());
    const char suffix[] = ".partial-XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0)
        throw ImageFileError("cannot create a file in its folder: " + ErrorText(errno));
    m_path = name.data();
    SetPending(m_path);
    // mkstemp makes the file private; the output gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    close(descriptor);
}

TemporaryOutput::~TemporaryOutput()
{
    g_pending = 0;
    if (!m_committed)
        unlink(m_path.c_str());
}

void TemporaryOutput::Commit()
{
    if (std::rename(m_path.c_str(), m_target.c_str()) != 0)
        throw ImageFileError("cannot put the finished file in place: " + ErrorText(errno));
    m_committed = true;
    g_pending = 0;
}

void RemovePendingTemporaryFile()
{
    if (g_pending)
        unlink(g_pending_path);
}
}
