#include "TemporaryOutput.h"

#include "ImageFile.h"
#include "PendingOutputSlots.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace imagefiles
{
namespace
{
// Written bytes gathered before they are sent to the disk.
const off_t WRITE_BACK_BYTES = off_t{8} << 20;

std::string ErrorText(int error)
{
    return std::strerror(error);
}

void RemoveFile(const char* path)
{
    unlink(path);
}

// Whether the name in the folder is still the open file itself.
bool SameFile(const std::string& path, int descriptor)
{
    struct stat named;
    struct stat opened;
    return lstat(path.c_str(), &named) == 0 && fstat(descriptor, &opened) == 0 && named.st_dev == opened.st_dev &&
           named.st_ino == opened.st_ino;
}
}

TemporaryOutput::TemporaryOutput(const std::string& target) : m_target(target)
{
    std::vector<char> name(target.begin(), target.end());
    const char suffix[] = ".partial-XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    const int descriptor = mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0)
        throw ImageFileError("cannot create a file in its folder: " + ErrorText(errno));
    m_path = name.data();
    m_descriptor = descriptor;
    m_write_path = "/dev/fd/" + std::to_string(descriptor);
    m_slot = ClaimPendingSlot(m_path);
    // mkstemp makes the file private. A file that is replaced keeps its
    // permissions (a private scan replaced in place stays private); a new
    // one gets the usual ones.
    struct stat existing;
    if (stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
    {
        fchmod(descriptor, existing.st_mode & 07777);
        return;
    }
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
}

TemporaryOutput::~TemporaryOutput()
{
    ReleasePendingSlot(m_slot);
    if (!m_committed && SameFile(m_path, m_descriptor))
        RemoveFile(m_path.c_str());
    close(m_descriptor);
}

void TemporaryOutput::Reserve(unsigned long long bytes)
{
#ifdef __linux__
    struct stat written;
    // Only a request: without the room set aside, writing works as before.
    if (bytes > 0 && fstat(m_descriptor, &written) == 0)
        fallocate(m_descriptor, FALLOC_FL_KEEP_SIZE, written.st_size, static_cast<off_t>(bytes));
#else
    (void)bytes;
#endif
}

void TemporaryOutput::StartWriteBack()
{
#ifdef __linux__
    struct stat written;
    if (fstat(m_descriptor, &written) != 0 || written.st_size < static_cast<off_t>(m_written_back) + WRITE_BACK_BYTES)
        return;
    // Only a request: a failure leaves the writing to the system, as before.
    sync_file_range(m_descriptor, static_cast<off_t>(m_written_back), written.st_size - static_cast<off_t>(m_written_back),
                    SYNC_FILE_RANGE_WRITE);
    m_written_back = static_cast<unsigned long long>(written.st_size);
#endif
}

void TemporaryOutput::Commit()
{
    // Otherwise whatever took the name would be put in the target's place.
    if (!SameFile(m_path, m_descriptor))
        throw ImageFileError("the temporary file " + m_path + " was replaced while it was written");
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
