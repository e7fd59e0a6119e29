// descreen INPUT... [-o OUTPUT | --out-dir DIR | --in-place] [--dpi N] [--quiet]
//          [--threads N] [--jobs N] [--smallest] [--compression C]
//          [--verbose] [--plugin PATH] [--max-megapixels N] [--debug-console[=FILE]]
//          [--method spec|adaptive] [--lpi N]
// descreen --analyze INPUT... [--dpi N]
// descreen --demo DIR
//
// Loads each input, descreens every page and saves the result in the same
// format and resolution. By default the built-in engine filters each page in
// bands on all cores; with --plugin the built-in script runs the plug-in's
// Descreen command instead, as a host script would. The demo runs the
// plug-in's command too, beside the adaptive method. --method adaptive
// filters with the screen-adaptive engine instead of the built-in filter;
// --analyze only reports each page's screen. Exit status: 0 success, 1 failure, 2 usage error,
// 130 interrupted.
#include "DebugConsole.h"
#include "DemoFunctions.h"
#include "DescreenScript.h"
#include "FileDescreening.h"
#include "HostError.h"
#include "ImageFile.h"
#include "OutputPlan.h"
#include "ScreenReport.h"
#include "ScriptHost.h"

#include "AdaptiveDescreen.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace
{
// Turns the command line into a Settings record and picks one of three ways to work: report each
// page's screen, run the built-in Lua script, or descreen the files with the built-in engine.
// Parsing comes first and rejects options that do not go together; then diagnostics are routed,
// jobs are planned and the output folder is made, before Run chooses between script and engine.
// The script path receives its settings as a Lua table, the engine path as a FileRunSettings.
// Errors come back to main as exceptions, which it turns into a message and an exit status.
const int USAGE_EXIT_STATUS = 2;
// Must stay equal to the default in braces of the --debug-console flag: a bare flag stores that
// text, and RouteDebugConsole compares against this name.
const char STANDARD_ERROR_NAME[] = "stderr";

// The command line's values as the parser stores them; main binds its options directly to these
// fields, so the initial values are what an absent option means. For dpi, threads and lpi that
// value is 0, which stands for "not given" and is resolved later.
struct Settings
{
    std::vector<std::string> inputs;
    std::string output;
    std::string output_folder;
    std::string demo_folder;
    unsigned dpi = 0;
    bool quiet = false;
    unsigned threads = 0; // 0: the cores, shared among the files at once
    unsigned jobs = 1;
    bool smallest = false;
    std::string compression;
    bool verbose = false;
    // One entry for each --plugin, loaded in the order given. Any entry sends the run to the
    // script instead of the built-in engine.
    std::vector<std::string> plugins;
    // The image size limit, replacing inputs, where diagnostics go.
    std::uint32_t max_megapixels = imagefiles::DEFAULT_MAX_MEGAPIXELS;
    bool in_place = false;
    bool debug_console = false;
    std::string debug_console_file; // "stderr": the system's own console
    descreen::Method method = descreen::Method::Standard;
    unsigned lpi = 0;
    bool analyze = false;
};

// --compression: a TIFF compression by name or a PNG zlib level; empty
// when the value is neither.
std::string ApplyCompression(const std::string& value, descreen::FileStreamSettings& run)
{
    // The returned text is the refusal to show to the user, and an empty string means the value
    // was accepted and stored in run. Names must match exactly, in lower case.
    static const std::pair<const char*, imagefiles::TiffCompression> TIFF_NAMES[] = {
        {"none", imagefiles::TiffCompression::None},       {"deflate", imagefiles::TiffCompression::Deflate},
        {"lzw", imagefiles::TiffCompression::Lzw},         {"zstd", imagefiles::TiffCompression::Zstd},
        {"packbits", imagefiles::TiffCompression::PackBits}};
    // Only a single digit is a PNG level: "7" sets png_level to 7, while "10" falls through to the
    // TIFF names and is refused.
    if (value.size() == 1 && value[0] >= '0' && value[0] <= '9')
    {
        run.png_level = value[0] - '0';
        return std::string();
    }
    for (const auto& name : TIFF_NAMES)
        if (value == name.first)
        {
            // A known name can still be refused here, when the TIFF library at hand lacks that
            // codec, so the user learns of it before any file is processed.
            if (!imagefiles::CanWriteTiffCompression(name.second))
                return "this build cannot write TIFF files with " + value + " compression";
            run.tiff_compression_given = true;
            run.tiff_compression = name.second;
            return std::string();
        }
    return "--compression takes none, deflate, lzw, zstd or packbits (TIFF) or a level from 0 to 9 (PNG), not '" +
           value + "'";
}

// The folder the tool writes into, with its parents; empty on success.
std::string MakeFolder(const std::string& path)
{
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // create_directories also returns false without an error when the folder is already there, so
    // its result is not used; the second test confirms that the path really names a folder. The
    // error_code overloads report failures as text instead of throwing.
    if (!error && !std::filesystem::is_directory(path, error))
        return "it is not a folder";
    return error ? error.message() : std::string();
}

// The engine's diagnostics are for developers: a user of the tool sees them
// only when asking, here or through OSTREVIK_DEBUG_CONSOLE.
void RouteDebugConsole(const Settings& settings)
{
    // Three cases: without the flag the console is silenced, with a file name it goes to that
    // file, and with "stderr", bare or spelled out, nothing is changed. A file called exactly
    // stderr can thus be reached only by another spelling, such as ./stderr.
    if (!settings.debug_console)
        platform::KeepDebugConsoleQuiet();
    else if (settings.debug_console_file != STANDARD_ERROR_NAME)
        platform::SendDebugConsoleTo(settings.debug_console_file.c_str());
}

void PushSettings(lua_State* L, const Settings& settings, const std::vector<descreen::Job>& jobs)
{
    // Leaves two values for the script, the mode and then the settings table; RunScript passes
    // that count to RunChunk, so the two must change together.
    lua_pushstring(L, settings.demo_folder.empty() ? "files" : "demo");
    lua_createtable(L, 0, 4);
    lua_pushboolean(L, settings.quiet);
    lua_setfield(L, -2, "quiet");
    lua_pushboolean(L, settings.smallest);
    lua_setfield(L, -2, "smallest");
    lua_pushnumber(L, settings.max_megapixels);
    lua_setfield(L, -2, "max_megapixels");
    // Left out when 0, so the script finds nil rather than a resolution of 0.
    if (settings.dpi != 0)
    {
        lua_pushnumber(L, settings.dpi);
        lua_setfield(L, -2, "dpi");
    }
    lua_pushstring(L, settings.demo_folder.c_str());
    lua_setfield(L, -2, "demo_dir");
    // From here the jobs list lies above the settings table, and each job's table above the list.
    // It is attached as "jobs" only after the loop, which brings the stack back to the two values.
    lua_createtable(L, static_cast<int>(jobs.size()), 0);
    for (std::size_t i = 0; i < jobs.size(); ++i)
    {
        lua_createtable(L, 0, 2);
        lua_pushstring(L, jobs[i].input.c_str());
        lua_setfield(L, -2, "input");
        lua_pushstring(L, jobs[i].output.c_str());
        lua_setfield(L, -2, "output");
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    lua_setfield(L, -2, "jobs");
}

// The plug-in announces its registration on standard output, which the tool
// keeps for its own results.
void LoadPluginQuietly(host::ScriptHost& engine, const std::string& path)
{
    // Flushed first so that text already waiting goes out through the real buffer. With a null
    // buffer the stream is in a bad state and drops what is written to it.
    std::cout.flush();
    std::streambuf* output = std::cout.rdbuf(nullptr);
    try
    {
        path.empty() ? engine.LoadDefaultPlugin() : engine.LoadPlugin(path);
    }
    catch (...)
    {
        // The buffer is put back on the failure path too, or std::cout would stay mute for the
        // rest of the run. clear() makes sure the bad state is gone before the exception travels
        // on.
        std::cout.rdbuf(output);
        std::cout.clear();
        throw;
    }
    std::cout.rdbuf(output);
    std::cout.clear();
}

int RunScript(const Settings& settings, const std::vector<descreen::Job>& jobs)
{
    host::ScriptHost engine("descreen");
    // Only a demo gets here without a plug-in named, as Run sends other such runs to the engine;
    // it then uses the default one.
    if (settings.plugins.empty())
        LoadPluginQuietly(engine, std::string());
    for (const std::string& plugin : settings.plugins)
        LoadPluginQuietly(engine, plugin);
    engine.ShowTracebacks(false);
    // The demo functions become globals before the chunk runs, so that the script can call them.
    descreen::InstallDemoFunctions(engine.State());
    PushSettings(engine.State(), settings, jobs);
    return engine.RunChunk(descreen::DESCREEN_SCRIPT, "=descreen", 2);
}

int Run(const Settings& settings, const std::vector<descreen::Job>& jobs)
{
    // The demo and --plugin both need the script; the settings below this point serve the built-in
    // engine only.
    if (!settings.demo_folder.empty() || !settings.plugins.empty())
        return RunScript(settings, jobs);
    descreen::FileRunSettings run;
    run.jobs = settings.jobs;
    run.quiet = settings.quiet;
    run.verbose = settings.verbose;
    descreen::FileStreamSettings& file = run.file;
    file.threads = settings.threads;
    // Shares the cores among the files processed at once: 8 cores and 3 jobs give 2 threads each.
    // With 4 cores and 8 jobs the division gives 0, which the outer max raises to 1, as it does
    // when the core count is unknown.
    if (file.threads == 0)
        file.threads = std::max(1u, std::thread::hardware_concurrency() / std::max(1u, settings.jobs));
    file.dpi = settings.dpi;
    file.smallest_files = settings.smallest;
    file.max_megapixels = settings.max_megapixels;
    if (!settings.compression.empty())
    {
        const std::string refused = ApplyCompression(settings.compression, file);
        // Thrown rather than printed, so that main reports it like its other usage errors, with
        // exit status 2.
        if (!refused.empty())
            throw descreen::UsageError(refused);
    }
    file.method.method = settings.method;
    file.method.ruling = settings.lpi;
    return descreen::DescreenFiles(jobs, run);
}
}

int main(int argc, char** argv)
{
    CLI::App app{"Removes the halftone screen from scanned TIFF, PNG and JPEG images, keeping their size, format, "
                 "resolution and colour profile.",
                 "descreen"};
    Settings settings;
    // Not marked as required, because --demo runs without inputs; the check after parsing decides.
    app.add_option("inputs", settings.inputs, "Scans to descreen (TIFF, PNG or JPEG)")->type_name("INPUT");
    auto* output = app.add_option("-o,--output", settings.output, "Output file (one input only)")->type_name("OUTPUT");
    auto* folder = app.add_option("--out-dir", settings.output_folder, "Folder for the outputs, named as the inputs")
                       ->type_name("DIR");
    output->excludes(folder);
    // The range starts at 1, so a user cannot enter the 0 that marks the resolution as not given.
    // --threads relies on the same rule.
    app.add_option("--dpi", settings.dpi, "Resolution to assume instead of the file's")
        ->check(CLI::Range(1, 1000000))
        ->type_name("N");
    app.add_flag("-q,--quiet", settings.quiet, "Show no progress, only failures");
    auto* threads = app.add_option("--threads", settings.threads,
                                   "Threads per image (default: all cores, shared among the files at once)")
                        ->check(CLI::Range(1, 1024))
                        ->type_name("N");
    auto* jobs = app.add_option("--jobs", settings.jobs, "Files to descreen at once (default 1)")
                     ->check(CLI::Range(1, 1024))
                     ->type_name("N");
    app.add_flag("--smallest", settings.smallest,
                 "Write the smallest lossless PNG and TIFF files (slower); by default they are written fast");
    auto* compression =
        app.add_option("--compression", settings.compression,
                       "TIFF outputs: none, deflate, lzw, zstd or packbits (default: the input's where a TIFF can "
                       "keep it, else deflate); PNG outputs: zlib level 0-9 (default 1)")
            ->type_name("C");
    auto* verbose = app.add_flag("--verbose", settings.verbose,
                                 "Say which pages the file format makes the decoder hold whole");
    // A vector option would otherwise take the arguments after the path as well, inputs included.
    // With one value per --plugin, several plug-ins need the option repeated.
    auto* plugin = app.add_option("--plugin", settings.plugins,
                                  "Run the Descreen command of this plug-in, one thread per image, instead of the "
                                  "built-in engine")
                       ->type_name("PATH")
                       ->allow_extra_args(false);
    plugin->excludes(threads)->excludes(jobs)->excludes(compression)->excludes(verbose);
    auto* demo = app.add_option("--demo", settings.demo_folder,
                                "Draw a screened test page, descreen it and write both and a comparison to DIR")
                     ->type_name("DIR");
    demo->excludes(output)->excludes(folder)->excludes(threads)->excludes(jobs);
    app.add_option("--max-megapixels", settings.max_megapixels,
                   "Refuse images larger than N million pixels before reading their pixels (default " +
                       std::to_string(imagefiles::DEFAULT_MAX_MEGAPIXELS) + ")")
        ->check(CLI::Range(1u, 4294967295u))
        ->type_name("N");
    auto* in_place = app.add_flag("--in-place", settings.in_place,
                                  "Replace each input with its descreened file, once that file is complete");
    in_place->excludes(output)->excludes(folder)->excludes(demo);
    // A flag: its file only as --debug-console=FILE, never the next argument,
    // which is an input.
    auto* debug_console = app.add_flag("--debug-console{stderr}", settings.debug_console_file,
                                       "Show the engine's diagnostics on standard error, or with =FILE append "
                                       "them to FILE")
                              ->type_name("[=FILE]");
    const std::map<std::string, descreen::Method> methods = {{"spec", descreen::Method::Standard},
                                                             {"adaptive", descreen::Method::Adaptive}};
    // The transformer replaces the name with its enum value before it is stored; ignore_case lets
    // "Adaptive" pass as well, and an unknown name is a parse error.
    auto* method = app.add_option("--method", settings.method,
                                  "spec: the built-in filter (default); adaptive: measure the screen and remove it, "
                                  "keeping text")
                       ->transform(CLI::CheckedTransformer(methods, CLI::ignore_case))
                       ->type_name("spec|adaptive");
    auto* lpi = app.add_option("--lpi", settings.lpi, "Screen ruling in lines per inch for --method adaptive "
                                                      "(default: measured per band of the page)")
                    ->check(CLI::Range(CImageAdaptiveDescreen::LOWEST_RULING, CImageAdaptiveDescreen::HIGHEST_RULING))
                    ->type_name("N");
    auto* analyze = app.add_flag("--analyze", settings.analyze,
                                 "Print each page's screen ruling, angles and confidence (or that it shows none); "
                                 "writes nothing");
    analyze->excludes(output)->excludes(folder)->excludes(demo)->excludes(plugin)->excludes(method)->excludes(lpi);
    plugin->excludes(method)->excludes(lpi);
    demo->excludes(method)->excludes(lpi);
    app.set_version_flag("--version", std::string("descreen ") + IMAGEENG_VERSION);
    try
    {
        app.parse(argc, argv);
        // These rules depend on several values together, so they are checked by hand after
        // parsing. Throwing the parser's own exception types lets the handler below report them
        // like any other parse error; --lpi 150 without --method adaptive ends there.
        if (settings.demo_folder.empty() && settings.inputs.empty())
            throw CLI::RequiredError("INPUT");
        if (!settings.demo_folder.empty() && !settings.inputs.empty())
            throw CLI::ExcludesError("--demo", "INPUT");
        if (settings.lpi != 0 && settings.method != descreen::Method::Adaptive)
            throw CLI::ValidationError("--lpi", "applies to --method adaptive only");
    }
    catch (const CLI::ParseError& error)
    {
        // --help and --version also arrive as exceptions, with status 0, which is kept. The
        // parser's various error codes are all folded into 2.
        const int status = app.exit(error);
        return status == 0 ? 0 : USAGE_EXIT_STATUS;
    }
    // The text alone cannot show whether the flag was given, so its count is read, and before
    // RouteDebugConsole, which tests this field.
    settings.debug_console = debug_console->count() > 0;
    RouteDebugConsole(settings);

    // Returns before jobs are planned or a folder is made, so an analysis leaves no output behind.
    if (settings.analyze)
        return descreen::ReportScreens(settings.inputs, settings.dpi);
    try
    {
        // Planned before the folder is made: if planning throws, no empty folder remains.
        const std::vector<descreen::Job> jobs =
            descreen::PlanJobs(settings.inputs, settings.output, settings.output_folder, settings.in_place);
        // --demo and --out-dir exclude each other, so at most one of the two is set; when neither
        // is, the name is empty and no folder is made.
        const std::string& folder_to_make = settings.demo_folder.empty() ? settings.output_folder : settings.demo_folder;
        const std::string folder_error = folder_to_make.empty() ? std::string() : MakeFolder(folder_to_make);
        if (!folder_error.empty())
        {
            std::fprintf(stderr, "descreen: cannot create the folder '%s': %s\n", folder_to_make.c_str(),
                         folder_error.c_str());
            return host::FAILURE_EXIT_STATUS;
        }
        return Run(settings, jobs);
    }
    catch (const descreen::UsageError& error)
    {
        std::fprintf(stderr, "descreen: %s\nRun with --help for more information.\n", error.what());
        return USAGE_EXIT_STATUS;
    }
    catch (const host::HostError& error)
    {
        std::fprintf(stderr, "descreen: %s\n", error.what());
        return host::FAILURE_EXIT_STATUS;
    }
}
