#include "Interrupts.h"

#include "ProcessCancelEvent.h"
#include "ScriptInterruption.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace host
{
namespace
{
// Read by every thread that polls for a stop, hence atomic; lock-free, so
// the handler may set it.
std::atomic<int> g_interrupts{0};
static_assert(std::atomic<int>::is_always_lock_free, "the interrupt handler sets the count");
struct sigaction g_previous_interrupt;
struct sigaction g_previous_terminate;
struct sigaction g_previous_hangup;
struct sigaction g_previous_file_size;

void OnInterrupt(int)
{
    if (g_interrupts > 0)
    {
        RemoveInterruptTraces();
        _exit(INTERRUPTED_EXIT_STATUS);
    }
    // The interrupted thread may be about to read errno.
    const int saved_errno = errno;
    g_interrupts = 1;
    SignalProcessCancelEvent();
    StopWatchedScript();
    errno = saved_errno;
}

void OnTermination(int signal_number)
{
    RemoveInterruptTraces();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void Install(int signal_number, void (*handler)(int), struct sigaction* previous)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, previous);
}
}

void InstallInterruptHandlers(lua_State* L)
{
    WatchScript(L);
    g_interrupts = 0;
    Install(SIGINT, OnInterrupt, &g_previous_interrupt);
    Install(SIGTERM, OnTermination, &g_previous_terminate);
    Install(SIGHUP, OnTermination, &g_previous_hangup);
    // A file-size limit then fails the write that reaches it, which is
    // reported and cleaned up like a full disk, instead of ending the process
    // with the temporary file left behind.
    Install(SIGXFSZ, SIG_IGN, &g_previous_file_size);
}

void RemoveInterruptHandlers()
{
    sigaction(SIGINT, &g_previous_interrupt, nullptr);
    sigaction(SIGTERM, &g_previous_terminate, nullptr);
    sigaction(SIGHUP, &g_previous_hangup, nullptr);
    sigaction(SIGXFSZ, &g_previous_file_size, nullptr);
    StopWatchingScript();
}

bool InterruptRequested()
{
    return g_interrupts > 0;
}
}
