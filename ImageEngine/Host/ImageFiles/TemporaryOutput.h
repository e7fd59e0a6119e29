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

    const std::string& Path() const { return m_path; }
    // Renames the finished temporary file onto the target.
    void Commit();

private:
    std::string m_target;
    std::string m_path;
    bool m_committed = false;
    int m_slot = -1; // where an abrupt exit finds the file to remove

};

// Async-signal-safe: removes the temporary files of the saves in progress.
void RemovePendingTemporaryFile();
}

#endif
