// The native module zet_descreen._native: the functions and the class that
// the package zet_descreen re-exports, with their documentation.
#include "ArrayAnalysis.h"
#include "ArrayDescreening.h"
#include "BindingErrors.h"
#include "DebugConsole.h"
#include "FileBinding.h"
#include "FilterMethod.h"
#include "ImageFile.h"
#include "StreamingDescreener.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace py = pybind11;
using namespace pydescreen;

namespace
{
const char MODULE_DOC[] = "Native part of zet_descreen; use the package zet_descreen.";

// pybind11 puts a signature it generates above this text, so help() shows both. The limits are
// typed out by hand: 1000000 comes from MAX_DPI, the lpi range from LOWEST_RULING and
// HIGHEST_RULING. A change to one of them, or to the arguments bound below, has to be repeated
// here.
const char DESCREEN_DOC[] = R"(descreen(image, dpi, *, method="spec", lpi=None, threads=0) -> numpy.ndarray

Removes the halftone screen from a scanned image and returns a new array of
the same shape.

image    uint8 array of shape (height, width) for grey or (height, width, 3)
         for RGB; any strides (views, slices, negative steps) are read as
         they are.
dpi      the scan resolution, 1 to 1000000; it picks the engine's
         thresholds (below 300, 300 to 599, 600 and more).
method   "spec": the built-in filter, byte for byte the output of the
         plug-in's Descreen command and of the descreen tool.
         "adaptive": measures the screen (per band of 128 rows) and removes
         it, keeping text and edges; byte for byte descreen --method
         adaptive.
lpi      "adaptive" only: the screen ruling in lines per inch (10 to 600)
         to assume everywhere instead of the measured one, as --lpi.
threads  the image is cut into that many horizontal bands, each filtered on
         a thread of its own (0: one per core); the output is the same for
         any number.

The interpreter lock is released while the filter runs.
Raises ValueError for another dtype or shape, an image too large for the
engine, a resolution or method out of range; MemoryError when memory runs
out.)";

// The default of 2000 is written out here, while the binding takes it from DEFAULT_MAX_MEGAPIXELS,
// so the two have to be changed together.
const char DESCREEN_FILE_DOC[] = R"(descreen_file(src, dst, *, dpi=None, method="spec", lpi=None, threads=0, max_megapixels=2000) -> DescreenedFile

Descreens a TIFF (any number of pages), PNG or JPEG scan into dst, whose
extension (.tif, .tiff, .png, .jpg, .jpeg) picks the format. The output
keeps every page, the resolution, the ICC profile and a TIFF input's
compression; it is the file the descreen tool writes, byte for byte. Pages
stream from the decoder through the filter into the encoder, so memory
does not grow with the page's height. The output is written to a
temporary file beside dst and renamed, so dst is either untouched or whole.

method, lpi and threads are those of descreen().

dpi      the resolution to assume instead of the file's (a file without one
         counts as 300 dpi, with a warning).
max_megapixels
         a page larger than this many million pixels is refused from its
         header, before its pixels are read or memory is taken for them.

Returns what was done; its warnings list conversions that lost information
(alpha dropped, 16-bit samples reduced, no resolution in the file).
Raises ImageFileError (an OSError; filename set, the reason in the text) when a file cannot
be read, decoded or written; ValueError for a bad argument; MemoryError.)";

// Of the three cases named here the binding tells just None apart; an empty path goes to
// SendDebugConsoleTo like a file's.
const char SEND_DEBUG_CONSOLE_TO_DOC[] = R"(send_debug_console_to(path) -> None

The engine's diagnostics for developers (the debug console), which the
package discards from its import unless OSTREVIK_DEBUG_CONSOLE names a
place: appended to the file at path from now on, or shown on standard
error when path is None; an empty path discards them again. Worker
processes started later inherit the choice.)";

// By these texts, strips of 10 rows give back 7 rows at first, then 10 each time, and finish()
// adds the last 3.
const char DESCREENER_DOC[] = R"(Descreener(width, dpi, channels)

Descreens an image that arrives in strips of rows (a scanner, a tiled
decoder, an image larger than memory). feed(rows) takes the next rows and
returns the descreened rows that are ready; finish() returns the rest. Output
runs three rows behind input. The rows together are exactly what descreen()
gives for the whole image, whatever the strip heights. One image per
Descreener; one thread at a time. It runs the built-in filter ("spec")
only; descreen() and descreen_file() also offer "adaptive".)";

const char FEED_DOC[] = R"(feed(rows) -> numpy.ndarray

rows: uint8 array of shape (n, width) for grey or (n, width, 3) for RGB, any
strides, n >= 0. Returns the next descreened rows (up to n of them).)";

// AnalyzeArray has no size check of its own, so a small image is meant to give a result with
// screened False, not an exception.
const char ANALYZE_DOC[] = R"(analyze(image, dpi) -> ScreenAnalysis

Measures the halftone screen of an image as the adaptive method and
descreen --analyze do, over the whole image: its ruling in lines per inch,
its period in pixels, its angles and how confident the measurement is, or
that the image shows no screen (screened False, lpi and period None).
str() of the result is the line descreen --analyze prints.

image and dpi are those of descreen(); an image smaller than 128 x 128
pixels shows no screen.)";

const char FINISH_DOC[] = R"(finish() -> numpy.ndarray

Ends the image and returns its last rows (three, or fewer for a shorter image).)";
}

// The name is part of the init function Python looks up, so it has to match the extension's file
// name and the "zet_descreen._native" spelled in NewImageFileErrorType. The body runs on import,
// and a C++ exception leaving it surfaces as ImportError.
PYBIND11_MODULE(_native, module)
{
    module.doc() = MODULE_DOC;
    // Diagnostics are for developers who ask for them.
    platform::KeepDebugConsoleQuiet();
    // Done before the functions are bound, so no call can throw FileError without its Python class
    // in place.
    InstallErrorTranslators(module);

    // The vector converts to a list; wrapping it in a tuple keeps callers from changing the names.
    module.attr("METHODS") = py::tuple(py::cast(FilterMethodNames()));
    // Also the default of max_megapixels below, so Python code can read the limit that applies
    // when none is given.
    module.attr("DEFAULT_MAX_MEGAPIXELS") = imagefiles::DEFAULT_MAX_MEGAPIXELS;

    // What follows kw_only must be passed by name, so options can be added or reordered without
    // breaking callers. None for lpi arrives as an empty optional through pybind11/stl.h. No call
    // guard drops the interpreter lock here, since DescreenArray needs it to check and allocate
    // arrays and releases it itself.
    module.def("descreen", &DescreenArray, DESCREEN_DOC, py::arg("image"), py::arg("dpi"), py::kw_only(),
               py::arg("method") = "spec", py::arg("lpi") = py::none(), py::arg("threads") = 0);

    // Registered before analyze so that the generated signature can name the Python class. Without
    // an init, Python code cannot construct one. Angles go out as a tuple because def_readonly
    // would give a fresh list on each access, and edits to that would be lost without notice.
    py::class_<ScreenAnalysis>(module, "ScreenAnalysis", "The halftone screen analyze() measured.")
        .def_readonly("screened", &ScreenAnalysis::screened, "whether the image shows a screen")
        .def_readonly("lpi", &ScreenAnalysis::lpi, "the screen's ruling in lines per inch, or None")
        .def_readonly("period", &ScreenAnalysis::period, "pixels per screen cell, or None")
        .def_property_readonly(
            "angles", [](const ScreenAnalysis& analysis) { return py::tuple(py::cast(analysis.angles)); },
            "the screens' angles in degrees, 0 to 90, ascending")
        .def_readonly("confidence", &ScreenAnalysis::confidence, "0 to 1; a screen needs 0.35")
        .def("__str__", [](const ScreenAnalysis& analysis) { return analysis.description; })
        .def("__repr__", [](const ScreenAnalysis& analysis) { return "<ScreenAnalysis: " + analysis.description + ">"; });
    // The result holds values alone, so it does not keep the analysed array alive.
    module.def("analyze", &AnalyzeArray, ANALYZE_DOC, py::arg("image"), py::arg("dpi"));

    // Read-only and without an init, like ScreenAnalysis. Here warnings does come as a new list on
    // each access, so appending to it leaves the report unchanged.
    py::class_<DescreenedFile>(module, "DescreenedFile", "What descreen_file did.")
        .def_readonly("pages", &DescreenedFile::pages, "pages written")
        .def_readonly("pixels", &DescreenedFile::pixels, "pixels of all pages")
        .def_readonly("format", &DescreenedFile::format, "the output's format: TIFF, PNG or JPEG")
        .def_readonly("warnings", &DescreenedFile::warnings, "conversions that lost information")
        .def("__repr__", [](const DescreenedFile& file) {
            // A result can read DescreenedFile(pages=2, pixels=1000, format='TIFF', warnings=[]).
            // Python's own repr quotes and escapes the warnings, which are free text; the format
            // is a plain name and gets its quotes by hand.
            return "DescreenedFile(pages=" + std::to_string(file.pages) + ", pixels=" + std::to_string(file.pixels) +
                   ", format='" + file.format + "', warnings=" + py::repr(py::cast(file.warnings)).cast<std::string>() +
                   ")";
        });

    // The paths are std::string, which pybind11 fills from str or bytes; a pathlib.Path raises
    // TypeError unless the caller converts it first.
    module.def("descreen_file", &DescreenFile, DESCREEN_FILE_DOC, py::arg("src"), py::arg("dst"), py::kw_only(),
               py::arg("dpi") = py::none(), py::arg("method") = "spec", py::arg("lpi") = py::none(), py::arg("threads") = 0,
               py::arg("max_megapixels") = imagefiles::DEFAULT_MAX_MEGAPIXELS);

    module.def(
        "send_debug_console_to",
        [](const std::optional<std::string>& path) {
            // Tests whether a path was given, not whether it has text: None selects standard
            // error, while an empty string takes the first branch. The argument has no default, so
            // None must be passed explicitly. The pointer from c_str() is valid for the length of
            // this call.
            if (path)
                platform::SendDebugConsoleTo(path->c_str());
            else
                platform::SendDebugConsoleToSystem();
        },
        SEND_DEBUG_CONSOLE_TO_DOC, py::arg("path"));

    // Signed 64-bit parameters let a negative width or dpi reach the constructor; with unsigned
    // ones pybind11 would reject it with a TypeError about the signature. Feed and Finish are
    // bound without a call guard, so both start with the interpreter lock held.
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
