// The system's message for an error code as one line, for error texts that
// users read ("error N" when the system has none).
#ifndef IMAGE_FILES_SYSTEM_MESSAGE_H
#define IMAGE_FILES_SYSTEM_MESSAGE_H

#include <string>

namespace imagefiles
{
std::string SystemMessage(unsigned int code);
}

#endif
