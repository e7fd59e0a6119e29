// The module log's settings from "Debug.ini": [Modules] <name> gives the
// output bits, [Format] ShowTime, ShowModule and ShowThread the line prefix.
// Reading them announces the result on the debug console.
#ifndef SHARED_SERVICES_MODULE_LOG_SETTINGS_H
#define SHARED_SERVICES_MODULE_LOG_SETTINGS_H

#include "PrintingPolicyDebugConsole.h"

// A LoggerSettingsFunction. Absent values leave 0 and off; false when an
// exception stopped the reading.
bool ReadModuleLogSettings(const char* module_name, unsigned int* modes, bool* show_time, bool* show_module,
                           bool* show_thread);

// "Module <name> logs to debug console logs to file beeps. For settings see:
// <path>" with each part present as the bits say, or " does not log" for 0;
// every piece is a separate output.
void AnnounceModuleLog(PrintingPolicyDebugConsole& console, const char* module_name, const char* settings_path,
                       unsigned int modes);

#endif
