/*
 * Composes a report in two fixed buffers, what failed and where, and hands both to the logger as
 * one message.
 */
#include "FailureReport.h"

#include "BoundedText.h"

#include <cstdio>

namespace
{
const std::size_t PART_CAPACITY = 1024;
}

void ReportFailure(AbstractLogger* logger, const char* expression, const char* caller, const char* file, long line,
                   const char* context, int report_mode)
{
    if (report_mode == 2 || logger == nullptr)
        return;
    char first_part[PART_CAPACITY] = "";
    if (expression != nullptr)
        std::snprintf(first_part, sizeof first_part, "Expression  %s  failed!", expression);
    if (context != nullptr)
    {
        char context_part[PART_CAPACITY];
        std::snprintf(context_part, sizeof context_part, "\nContext: %s ", context);
        // The context gets only the room the expression left: 1000 characters already written
        // leave 23 of the 1023 usable ones.
        AppendBounded(first_part, sizeof first_part, context_part);
    }
    char second_part[PART_CAPACITY];
    std::snprintf(second_part, sizeof second_part, "%s,\n%s(%ld)", caller != nullptr ? caller : "UNKNOWN CALLER",
                  file != nullptr ? file : "UNKNOWN FILE", line);
    // The parts go in as arguments, so percent signs in them are not read as format directives.
    logger->Print("%s\n%s", first_part, second_part);
}
