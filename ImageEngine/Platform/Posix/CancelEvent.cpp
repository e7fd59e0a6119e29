// Named events are POSIX named semaphores called "/" + name. The value is
// the signal: above 0 is signalled, and a reset drains it back to 0.
#include "CancelEvent.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
struct NamedEvent
{
    sem_t* semaphore;
};

namespace
{
const mode_t OWNER_ONLY = 0600;

// False when the name does not fit a semaphore name.
bool SemaphoreName(const char* name, char* path, std::size_t capacity)
{
    const int length = std::snprintf(path, capacity, "/%s", name);
    return length > 0 && static_cast<std::size_t>(length) < capacity;
}

NamedEvent* Wrap(sem_t* semaphore)
{
    if (semaphore == SEM_FAILED)
        return nullptr;
    NamedEvent* event = new (std::nothrow) NamedEvent{semaphore};
    if (event == nullptr)
        sem_close(semaphore);
    return event;
}

timespec DeadlineAfter(unsigned int milliseconds)
{
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

void Drain(sem_t* semaphore)
{
    while (sem_trywait(semaphore) == 0 || errno == EINTR)
    {
    }
}
}

unsigned long CurrentProcessId()
{
    return static_cast<unsigned long>(getpid());
}

NamedEvent* OpenNamedEvent(const char* name)
{
    char path[256];
    if (!SemaphoreName(name, path, sizeof path))
        return nullptr;
    return Wrap(sem_open(path, 0));
}

WaitOutcome WaitForNamedEvent(NamedEvent* event, unsigned int milliseconds)
{
    const timespec deadline = DeadlineAfter(milliseconds);
    // A signal handler that signals the event interrupts the wait; the same
    // deadline then finds the event signalled.
    int result;
    do
        result = sem_timedwait(event->semaphore, &deadline);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return WaitOutcome::Signalled;
    return errno == ETIMEDOUT ? WaitOutcome::TimedOut : WaitOutcome::Failed;
}

bool ResetNamedEvent(NamedEvent* event)
{
    Drain(event->semaphore);
    return errno == EAGAIN;
}

void CloseNamedEvent(NamedEvent* event)
{
    sem_close(event->semaphore);
    delete event;
}

NamedEvent* CreateNamedEvent(const char* name)
{
    char path[256];
    if (!SemaphoreName(name, path, sizeof path))
        return nullptr;
    // A crashed earlier process of the same id may have left one behind,
    // signalled or open to other users: a new one replaces it. One that
    // another user owns cannot be replaced, and no event is had then.
    sem_unlink(path);
    return Wrap(sem_open(path, O_CREAT | O_EXCL, OWNER_ONLY, 0u));
}

// Called from signal handlers: sem_getvalue and sem_post only, and errno as
// the interrupted code left it.
bool SignalNamedEvent(NamedEvent* event)
{
    const int interrupted_errno = errno;
    int value = 0;
    const bool signalled =
        sem_getvalue(event->semaphore, &value) == 0 && (value > 0 || sem_post(event->semaphore) == 0);
    errno = interrupted_errno;
    return signalled;
}

void RemoveNamedEvent(const char* name)
{
    char path[256];
    if (SemaphoreName(name, path, sizeof path))
        sem_unlink(path);
}
}
