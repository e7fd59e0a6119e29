// The native module zet_descreen._native: the functions and the class that
// the package zet_descreen re-exports, with their documentation.
#include "ArrayDescreening.h"
#include "BindingErrors.h"
#include "FileBinding.h"
#include "FilterMethod.h"
#include "StreamingDescreener.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace py = pybind11;
using namespace pydescreen;

namespace
{
const char MODULE_DOC[] = "Native part of zet_descreen; use the package zet_descreen.";

const char DESCREEN_DOC[] = R"(descreen(image, dpi, *, method="spec", threads=0) -> numpy.ndarray

Removes the halftone screen from a scanned image and returns a new array of
the same shape.

image    uint8 array of shape (height, width) for grey or (height, width, 3)
         for RGB; any strides (views, slices, negative steps) are read as
         they are.
dpi      the scan resolution, 1 to 1000000; it picks the engine's
         thresholds (below 300, 300 to 599, 600 and more).
method   "spec": the built-in filter, byte for byte the output of the
         plug-in's Descreen command and of the descreen tool.
threads  the image is cut into that many horizontal bands, each filtered on
         a thread of its own (0: one per core); the output is the same for
         any number.

The interpreter lock is released while the filter runs.
Raises ValueError for another dtype or shape, an image too large for the
engine, a resolution or method out of range; MemoryError when memory runs
out.)";

const char DESCREEN_FILE_DOC[] = R"(descreen_file(src, dst, *, dpi=None, method="spec", threads=0) -> DescreenedFile

Descreens a TIFF (any number of pages), PNG or JPEG scan into dst, whose
extension (.tif, .tiff, .png, .jpg, .jpeg) picks the format. The output
keeps every page, the resolution and the ICC profile. It is written to a
temporary file beside dst and renamed, so dst is either untouched or whole.

dpi      the resolution to assume instead of the file's (a file without one
         counts as 300 dpi, with a warning).

Returns what was done; its warnings list conversions that lost information
(alpha dropped, 16-bit samples reduced, no resolution in the file).
Raises ImageFileError (an OSError; filename set, the reason in the text) when a file cannot
be read, decoded or written; ValueError for a bad argument; MemoryError.)";

const char DESCREENER_DOC[] = R"(Descreener(width, dpi, channels)

Descreens an image that arrives in strips of rows (a scanner, a tiled
decoder, an image larger than memory). feed(rows) takes the next rows and
returns the descreened rows that are ready; finish() returns the rest. Output
runs three rows behind input. The rows together are exactly what descreen()
gives for the whole image, whatever the strip heights. One image per
Descreener; one thread at a time.)";

const char FEED_DOC[] = R"(feed(rows) -> numpy.ndarray

rows: uint8 array of shape (n, width) for grey or (n, width, 3) for RGB, any
strides, n >= 0. Returns the next descreened rows (up to n of them).)";

const char FINISH_DOC[] = R"(finish() -> numpy.ndarray

Ends the image and returns its last rows (three, or fewer for a shorter image).)";
}

PYBIND11_MODULE(_native, module)
{
    module.doc() = MODULE_DOC;
    InstallErrorTranslators(module);

    module.attr("METHODS") = py::tuple(py::cast(FilterMethodNames()));

    module.def("descreen", &DescreenArray, DESCREEN_DOC, py::arg("image"), py::arg("dpi"), py::kw_only(),
               py::arg("method") = "spec", py::arg("threads") = 0);

    py::class_<DescreenedFile>(module, "DescreenedFile", "What descreen_file did.")
        .def_readonly("pages", &DescreenedFile::pages, "pages written")
        .def_readonly("pixels", &DescreenedFile::pixels, "pixels of all pages")
        .def_readonly("format", &DescreenedFile::format, "the output's format: TIFF, PNG or JPEG")
        .def_readonly("warnings", &DescreenedFile::warnings, "conversions that lost information")
        .def("__repr__", [](const DescreenedFile& file) {
            return "DescreenedFile(pages=" + std::to_string(file.pages) + ", pixels=" + std::to_string(file.pixels) +
                   ", format='" + file.format + "', warnings=" + py::repr(py::cast(file.warnings)).cast<std::string>() +
                   ")";
        });

    module.def("descreen_file", &DescreenFile, DESCREEN_FILE_DOC, py::arg("src"), py::arg("dst"), py::kw_only(),
               py::arg("dpi") = py::none(), py::arg("method") = "spec", py::arg("threads") = 0);

    py::class_<StreamingDescreener>(module, "Descreener", DESCREENER_DOC)
        .def(py::init<long long, long long, long long>(), py::arg("width"), py::arg("dpi"), py::arg("channels"))
        .def("feed", &StreamingDescreener::Feed, FEED_DOC, py::arg("rows"))
        .def("finish", &StreamingDescreener::Finish, FINISH_DOC)
        .def_property_readonly("width", &StreamingDescreener::Width)
        .def_property_readonly("channels", &StreamingDescreener::Channels)
        .def_property_readonly("dpi", &StreamingDescreener::Dpi)
        .def_property_readonly("rows_in", &StreamingDescreener::RowsIn, "rows fed so far")
        .def_property_readonly("rows_out", &StreamingDescreener::RowsOut, "rows returned so far")
        .def_property_readonly("finished", &StreamingDescreener::Finished);
}
