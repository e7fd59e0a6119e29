// Failures the binding reports as particular Python exceptions. They are
// thrown where the interpreter lock is not held, so they carry only text;
// the translator installed by InstallErrorTranslators raises them once the
// lock is back.
#ifndef PYTHON_BINDING_ERRORS_H
#define PYTHON_BINDING_ERRORS_H

#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>

namespace pydescreen
{
// ImageFileError (an OSError), with its filename attribute set to path.
class FileError : public std::runtime_error
{
public:
    FileError(const std::string& message, std::string path) : std::runtime_error(message), m_path(std::move(path)) {}
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// MemoryError with the library's text.
class OutOfMemory : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

namespace py = pybind11;

// Adds ImageFileError (a subclass of OSError) to the module.
void InstallErrorTranslators(py::module_& module);
}

#endif
