#include "Interrupts.h"

#include "ProcessCancelEvent.h"
#include "ScriptInterruption.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace host
{
namespace
{
volatile std::sig_atomic_t g_interrupts = 0;
struct sigaction g_previous_interrupt;
struct sigaction g_previous_terminate;
struct sigaction g_previous_hangup;

void OnInterrupt(int)
{
    if (g_interrupts > 0)
    {
        RemoveInterruptTraces();
        _exit(INTERRUPTED_EXIT_STATUS);
    }
    g_interrupts = 1;
    SignalProcessCancelEvent();
    StopWatchedScript();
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
}

void RemoveInterruptHandlers()
{
    sigaction(SIGINT, &g_previous_interrupt, nullptr);
    sigaction(SIGTERM, &g_previous_terminate, nullptr);
    sigaction(SIGHUP, &g_previous_hangup, nullptr);
    StopWatchingScript();
}

bool InterruptRequested()
{
    return g_interrupts > 0;
}
}
