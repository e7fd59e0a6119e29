// The failure-report logger "ODS", to which every failed check reports.
#ifndef SHARED_SERVICES_FAILURE_REPORT_LOGGER_H
#define SHARED_SERVICES_FAILURE_REPORT_LOGGER_H

#include "AbstractLogger.h"

// Created on first use, destroyed at unload.
AbstractLogger* FailureReportLogger();

// The built-in settings of "ODS": Modules 2, no time, module name and thread
// id shown. Bit 1 is off, so its debug-console policy stays disabled and the
// reports are composed and dropped.
bool FixedReportLoggerSettings(const char* module_name, unsigned int* modes, bool* show_time, bool* show_module,
                               bool* show_thread);

#endif
