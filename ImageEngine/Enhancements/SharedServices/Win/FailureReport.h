// The report of a failed check: what failed, in which context, where.
#ifndef SHARED_SERVICES_FAILURE_REPORT_H
#define SHARED_SERVICES_FAILURE_REPORT_H

#include "AbstractLogger.h"

// Prints "Expression  <expression>  failed!\nContext: <context> \n<caller>,\n
// <file>(<line>)" through logger; a null expression or context leaves its part
// out. report_mode 2 prints nothing; 0 and 1 alike print the report.
void ReportFailure(AbstractLogger* logger, const char* expression, const char* caller, const char* file, long line,
                   const char* context, int report_mode);

#endif
