/*
 * Runs one check and reports only a failure; the context text lives on this stack frame, so the
 * report must finish before returning.
 */
#include "CheckSite.h"

#include "FailureReport.h"
#include "FailureReportLogger.h"

bool PassesCheck(CheckKind kind, long value, const char* expression, const char* caller, const char* unit_file,
                 long line, int report_mode)
{
    bool failed = false;
    char context[CONTEXT_CAPACITY];
    EvaluateCheck(kind, value, &failed, context);
    if (failed)
        ReportFailure(FailureReportLogger(), expression, caller, unit_file, line, context, report_mode);
    return !failed;
}
