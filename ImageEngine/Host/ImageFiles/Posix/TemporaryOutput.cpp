#include "TemporaryOutput.h"

#include "ImageFile.h"
#include "PendingOutputSlots.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace imagefiles
{
namespace
{
std::string ErrorText(int error)
{
    return std::strerror(error);
}

void RemoveFile(const char* path)
{
    unlink(path);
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
    m_slot = ClaimPendingSlot(m_path);
    // mkstemp makes the file private; the output gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    close(descriptor);
}

TemporaryOutput::~TemporaryOutput()
{
    ReleasePendingSlot(m_slot);
    if (!m_committed)
        RemoveFile(m_path.c_str());
}

void TemporaryOutput::Commit()
{
    if (std::rename(m_path.c_str(), m_target.c_str()) != 0)
        throw ImageFileError("cannot put the finished file in place: " + ErrorText(errno));
    m_committed = true;
    ReleasePendingSlot(m_slot);
    m_slot = -1;
}

void RemovePendingTemporaryFile()
{
    ForEachPendingPath(RemoveFile);
}
}
