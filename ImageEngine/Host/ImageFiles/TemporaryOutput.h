// A temporary file beside an output target, renamed onto the target only when
// the whole file has been written. Until then the target is untouched.
//
// The path of the temporary file being written is also kept where a signal
// handler can reach it, so that an abrupt exit removes it too.
#ifndef HOST_IMAGE_FILES_TEMPORARY_OUTPUT_H
#define HOST_IMAGE_FILES_TEMPORARY_OUTPUT_H

#include <string>

namespace imagefiles
{
class TemporaryOutput
{
public:
    // Creates the empty temporary file; throws ImageFileError when the
    // target's folder is not writable.
    explicit TemporaryOutput(const std::string& target);
    // Removes the temporary file unless Commit succeeded.
    ~TemporaryOutput();
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;

    // Where the writers open the file. On POSIX it names the open file
    // itself, not its name in the folder: a name swapped for a link in the
    // meantime is never written through.
    const std::string& Path() const { return m_write_path; }
    // Sets aside room on the disk for so many more bytes after those written
    // so far, which makes writing them cheaper; the file's size stays.
    void Reserve(unsigned long long bytes);
    // Starts putting on disk what has been written so far, without waiting
    // for it, once enough has gathered: so that the disk writes while the
    // rest is made, rather than when the file is closed or renamed over an
    // older one (which makes the system write it all first).
    void StartWriteBack();
    // Renames the finished temporary file onto the target; refuses when its
    // name no longer leads to the file that was written.
    void Commit();

private:
    std::string m_target;
    std::string m_path;
    std::string m_write_path;
    bool m_committed = false;
    int m_slot = -1;       // where an abrupt exit finds the file to remove
    int m_descriptor = -1; // POSIX: the file, open from creation to the end
    unsigned long long m_written_back = 0; // bytes from the start sent to the disk
};

// Async-signal-safe: removes the temporary files of the saves in progress.
void RemovePendingTemporaryFile();
}

#endif
