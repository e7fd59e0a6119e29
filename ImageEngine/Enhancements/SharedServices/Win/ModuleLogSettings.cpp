/*
 * Reads a module's output bits and the three line-prefix switches from the settings file and
 * reports the outcome on the debug console. The bits are announced as soon as they are known,
 * before the switches are read. An exception along the way becomes a console line and a false
 * result.
 */
#include "ModuleLogSettings.h"

#include "DistributiveNavigator.h"
#include "PreferencesStorage.h"

bool ReadModuleLogSettings(const char* module_name, unsigned int* modes, bool* show_time, bool* show_module,
                           bool* show_thread)
{
    // Built outside the try block so that the handler can use it too; the bits are never applied
    // to it, so even a silent module is announced.
    PrintingPolicyDebugConsole console;
    try
    {
        const char* path = DistributiveNavigator::PathToSettingsFile();
        const PreferencesStorage storage(path);
        *modes = 0;
        storage.ReadInteger("Modules", module_name, modes);
        AnnounceModuleLog(console, module_name, path, *modes);

        const struct
        {
            const char* key;
            bool* flag;
        } switches[] = {{"ShowTime", show_time}, {"ShowModule", show_module}, {"ShowThread", show_thread}};
        for (const auto& format_switch : switches)
        {
            // Set afresh for each switch, because a missing key leaves it untouched and must read
            // as off.
            unsigned int value = 0;
            storage.ReadInteger("Format", format_switch.key, &value);
            *format_switch.flag = value != 0;
        }
        return true;
    }
    catch (...)
    {
        console.Print("Module ");
        console.Print(module_name);
        console.Print(": exception thrown during initialization");
        console.Print(console.NewLine());
        // Outputs stored before the exception keep their values.
        return false;
    }
}

void AnnounceModuleLog(PrintingPolicyDebugConsole& console, const char* module_name, const char* settings_path,
                       unsigned int modes)
{
    console.Print("Module ");
    console.Print(module_name);
    if (modes & 1u)
        console.Print(" logs to debug console");
    if (modes & 2u)
        console.Print(" logs to file");
    if (modes & 4u)
        console.Print(" beeps");
    if (modes == 0)
        console.Print(" does not log");
    console.Print(". For settings see: ");
    console.Print(settings_path);
    console.Print(console.NewLine());
}
