// Helper process: writes each argument as one message to the module log, as
// the engine does, then exits and so closes the log.
#include "ModuleLog.h"

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        ImageProcessingLogger()->Print(argv[i]);
    return 0;
}
