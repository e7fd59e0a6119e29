// imageeng [--plugin PATH]... SCRIPT.lua [ARGS...]: runs a script in the
// image engine, with the default plug-in or the ones given loaded.
#include "HostError.h"
#include "ScriptHost.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
const int USAGE_EXIT_STATUS = 2;
}

int main(int argc, char** argv)
{
    CLI::App app{"Runs a Lua 5.1 script in the image engine, with the descreen plug-in loaded.", "imageeng"};
    std::vector<std::string> plugins;
    // Each --plugin takes exactly one value. A vector option would otherwise go on collecting, and
    // "--plugin a.so run.lua" would take the script for a second plug-in.
    app.add_option("--plugin", plugins, "Load this plug-in instead of the default one (repeatable)")
        ->type_name("PATH")
        ->allow_extra_args(false);
    app.footer("Usage: imageeng [--plugin PATH]... SCRIPT.lua [ARGS...]\n"
               "The script gets ARGS as ... and in its arg table, as with the standalone interpreter.");
    app.set_version_flag("--version", std::string("imageeng ") + IMAGEENG_VERSION);
    // Everything from the script on belongs to the script, options included.
    app.prefix_command();
    std::vector<std::string> arguments;
    try
    {
        app.parse(argc, argv);
        arguments = app.remaining();
        // A missing script is thrown as a parse error, so that it is reported and ends like any
        // other usage mistake.
        if (arguments.empty())
            throw CLI::RequiredError("SCRIPT.lua");
    }
    catch (const CLI::ParseError& error)
    {
        // exit() prints the help, the version or the error. It returns 0 for the first two, and
        // CLI11's various error codes all become USAGE_EXIT_STATUS.
        const int status = app.exit(error);
        return status == 0 ? 0 : USAGE_EXIT_STATUS;
    }
    const std::string script = arguments.front();
    arguments.erase(arguments.begin());

    try
    {
        // Built inside the try, so that a HostError from starting the engine is reported like one
        // from a plug-in or the script.
        host::ScriptHost engine("imageeng");
        if (plugins.empty())
            engine.LoadDefaultPlugin();
        for (const std::string& plugin : plugins)
            engine.LoadPlugin(plugin);
        return engine.RunFile(script, arguments);
    }
    catch (const host::HostError& error)
    {
        std::fprintf(stderr, "imageeng: %s\n", error.what());
        return host::FAILURE_EXIT_STATUS;
    }
}
