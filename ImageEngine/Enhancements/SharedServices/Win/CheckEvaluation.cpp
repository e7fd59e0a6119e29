/*
 * Turns a checked value into a failed flag and a context text; the kind selects both the pass rule
 * and the source of the text.
 */
#include "CheckEvaluation.h"

#include "BoundedText.h"
#include "SystemText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

void EvaluateCheck(CheckKind kind, long value, bool* failed, char* context)
{
    if (kind == CheckBool)
    {
        *failed = value == 0;
        context[0] = '\0';
    }
    else if (kind == CheckErrno)
    {
        *failed = value == 0;
        CopyBounded(context, CONTEXT_CAPACITY, std::strerror(errno));
    }
    else if (kind == CheckHResult)
    {
        *failed = value != 0;
        SystemErrorText(static_cast<unsigned int>(value), context);
    }
    else if (kind == CheckLastError)
    {
        // Read before any other call, since a later system call could overwrite the code.
        const unsigned int last_error = platform::LastErrorCode();
        *failed = value == 0;
        SystemErrorText(last_error, context);
    }
    else
    {
        *failed = value == 0;
        // Any other kind is the address of a name, cast back to a pointer here.
        CopyBounded(context, CONTEXT_CAPACITY, reinterpret_cast<const char*>(kind));
    }
}

void SystemErrorText(unsigned int code, char* text)
{
    text[0] = '\0';
    // Without a system message, code 0x57 gives "UNKNOWN ERROR 0x57!".
    if (!platform::FormatSystemErrorText(code, text, CONTEXT_CAPACITY))
        std::snprintf(text, CONTEXT_CAPACITY, "UNKNOWN ERROR 0x%X!", code);
}
