// Evaluating a checked condition into a failed flag and a context text.
//
// A check kind is one of the four standard kinds or the address of a text
// naming the check (NamedCheck("Invariant")); kinds are told apart by value.
#ifndef SHARED_SERVICES_CHECK_EVALUATION_H
#define SHARED_SERVICES_CHECK_EVALUATION_H

#include <cstddef>
#include <cstdint>

using CheckKind = std::uintptr_t;

// Failed when the value is 0; no context.
constexpr CheckKind CheckBool = 1;
// Failed when the value is 0; the C library's message for errno.
constexpr CheckKind CheckErrno = 2;
// Failed when the result code is not 0; the system's message for the code.
constexpr CheckKind CheckHResult = 3;
// Failed when the value is 0; the system's message for the last error, read
// at once, so nothing may run between the checked call and the evaluation.
constexpr CheckKind CheckLastError = 4;

// Failed when the value is 0; the name itself is the context.
inline CheckKind NamedCheck(const char* name)
{
    return reinterpret_cast<CheckKind>(name);
}

constexpr std::size_t CONTEXT_CAPACITY = 1024;

// context holds CONTEXT_CAPACITY characters; it is filled also when the check
// passes.
void EvaluateCheck(CheckKind kind, long value, bool* failed, char* context);

// text holds CONTEXT_CAPACITY characters: the system's message for code, or
// "UNKNOWN ERROR 0x...!" when there is none.
void SystemErrorText(unsigned int code, char* text);

#endif
