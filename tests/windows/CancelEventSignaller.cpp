// Helper process: opens the named event given and signals it, as a host's
// other process would. Exit code 0 when signalled, 2 when there is no such
// event, 3 when it could not be signalled.
#include "CancelEvent.h"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    platform::NamedEvent* event = platform::OpenNamedEvent(argv[1]);
    if (event == nullptr)
        return 2;
    const bool signalled = platform::SignalNamedEvent(event);
    platform::CloseNamedEvent(event);
    return signalled ? 0 : 3;
}
