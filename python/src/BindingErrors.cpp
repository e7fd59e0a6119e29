/*
 * Creates the Python class ImageFileError and installs the translator that turns FileError into it
 * and OutOfMemory into MemoryError.
 */
#include "BindingErrors.h"

namespace pydescreen
{
namespace
{
// ImageFileError(OSError): OSError's own text would put "[Errno None]" in
// front of a message that already names the file and the reason.
py::handle NewImageFileErrorType(py::module_& module)
{
    py::handle type(PyErr_NewExceptionWithDoc(
        "zet_descreen._native.ImageFileError",
        "A scan file that cannot be read, decoded or written: an OSError whose filename is the file and "
        "whose text names the file and says why.",
        PyExc_OSError, nullptr));
    if (!type)
        throw py::error_already_set();
    // Borrowing adds a reference that type_object gives back; the one from the creation is kept,
    // so the bare handle returned stays valid.
    py::object type_object = py::reinterpret_borrow<py::object>(type);
    type_object.attr("__str__") = py::cpp_function(
        [](py::handle self) { return py::str(self.attr("args")[py::int_(0)]); }, py::is_method(type_object));
    type_object.attr("__module__") = "zet_descreen";
    module.attr("ImageFileError") = type_object;
    return type;
}
}

void InstallErrorTranslators(py::module_& module)
{
    // Static because the translator is passed as a plain function pointer and cannot capture it.
    static py::handle image_file_error = NewImageFileErrorType(module);
    py::register_exception_translator([](std::exception_ptr pending) {
        if (!pending)
            return;
        try
        {
            // An exception not caught below leaves the translator, and pybind11 tries the next
            // one.
            std::rethrow_exception(pending);
        }
        catch (const FileError& error)
        {
            // OSError fills in filename from two or more arguments; with the message alone it has
            // to be set separately.
            py::object exception = py::reinterpret_borrow<py::object>(image_file_error)(error.what());
            exception.attr("filename") = py::str(error.Path());
            PyErr_SetObject(image_file_error.ptr(), exception.ptr());
        }
        catch (const OutOfMemory& error)
        {
            PyErr_SetString(PyExc_MemoryError, error.what());
        }
    });
}
}
