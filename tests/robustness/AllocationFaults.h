// Control of the failing allocator that the fault-injecting build of the
// plug-in is linked with. The plug-in's calloc, free, new[] and delete[] go
// through it; tests count the allocations of a call, make one of them fail,
// and see which of the call's blocks are still held afterwards.
//
// The state lives in a shared library of its own, so that the test and the
// plug-in it loads see the same counters.
#ifndef TESTS_ROBUSTNESS_ALLOCATION_FAULTS_H
#define TESTS_ROBUSTNESS_ALLOCATION_FAULTS_H

#include <cstddef>

#define ALLOCATION_FAULTS_API __attribute__((visibility("default")))

namespace allocation_faults
{
const int NO_FAILURE = -1;

// Starts a watch: allocations are counted from 0 and the one numbered
// fail_at (NO_FAILURE: none) is refused.
ALLOCATION_FAULTS_API void StartWatch(int fail_at);
ALLOCATION_FAULTS_API void StopWatch();

// Allocations made during the last watch, their sizes in order, and the
// blocks of the watch that were not released again.
ALLOCATION_FAULTS_API int AllocationCount();
ALLOCATION_FAULTS_API std::size_t AllocationSize(int index);
ALLOCATION_FAULTS_API int BlocksStillHeld();

// The allocator's side, called by the plug-in's wraps.
ALLOCATION_FAULTS_API bool AdmitAllocation(std::size_t size);
ALLOCATION_FAULTS_API void NoteAllocated(void* block);
ALLOCATION_FAULTS_API void NoteReleased(void* block);
}

#endif
