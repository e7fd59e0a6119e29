#include "DebugConsole.h"

#include <windows.h>

namespace platform
{
void WriteToDebugConsole(const char* text)
{
    if (text != nullptr)
        ::OutputDebugStringA(text);
}
}
