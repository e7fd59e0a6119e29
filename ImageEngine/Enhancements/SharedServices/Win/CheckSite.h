// One checked step: evaluate, and on failure report through the
// failure-report logger with the check's expression text, the caller's full
// signature and the unit's file and line.
#ifndef SHARED_SERVICES_CHECK_SITE_H
#define SHARED_SERVICES_CHECK_SITE_H

#include "CheckEvaluation.h"

// True when the check passed; false after the failure was reported.
bool PassesCheck(CheckKind kind, long value, const char* expression, const char* caller, const char* unit_file,
                 long line, int report_mode);

// The value is evaluated first, the last error right after it.
#define PASSES_CHECK(kind, value, expression, unit_file, report_mode) \
    PassesCheck((kind), static_cast<long>(value), (expression), __PRETTY_FUNCTION__, (unit_file), __LINE__, (report_mode))

#endif
