/*
 * Provides one shared logger, built at the first call with settings fixed in code, so even checks
 * run during static initialisation find it ready.
 */
#include "FailureReportLogger.h"

#include "Logger.h"
#include "PrintingPolicyDebugConsole.h"

bool FixedReportLoggerSettings(const char*, unsigned int* modes, bool* show_time, bool* show_module,
                               bool* show_thread)
{
    *modes = 2;
    *show_time = false;
    *show_module = true;
    *show_thread = true;
    return true;
}

AbstractLogger* FailureReportLogger()
{
    static Logger<PrintingPolicyDebugConsole> logger("ODS", FixedReportLoggerSettings);
    return &logger;
}
