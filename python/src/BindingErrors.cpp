#include "BindingErrors.h"

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace pydescreen
{
void InstallErrorTranslators()
{
    py::register_exception_translator([](std::exception_ptr pending) {
        if (!pending)
            return;
        try
        {
            std::rethrow_exception(pending);
        }
        catch (const FileError& error)
        {
            py::object exception = py::reinterpret_borrow<py::object>(PyExc_OSError)(error.what());
            exception.attr("filename") = py::str(error.Path());
            PyErr_SetObject(PyExc_OSError, exception.ptr());
        }
        catch (const OutOfMemory& error)
        {
            PyErr_SetString(PyExc_MemoryError, error.what());
        }
    });
}
}
