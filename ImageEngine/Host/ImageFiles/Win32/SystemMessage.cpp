/*
 * Turns a system error code into text without a trailing line break, or into "error 5" for code 5
 * when the system's wording cannot be had.
 */
#include "SystemMessage.h"

#include "SystemText.h"

namespace imagefiles
{
std::string SystemMessage(unsigned int code)
{
    char message[1024];
    std::string text = platform::FormatSystemErrorText(code, message, sizeof message) ? message
                                                                                      : "error " + std::to_string(code);
    // The system ends its messages with a line break.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}
}
