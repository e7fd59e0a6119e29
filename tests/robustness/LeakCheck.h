// LeakSanitizer's verdict in the middle of a test, where the build has it.
#ifndef TESTS_ROBUSTNESS_LEAK_CHECK_H
#define TESTS_ROBUSTNESS_LEAK_CHECK_H

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// 0 when no block is unreachable (always in builds without LeakSanitizer);
// otherwise LeakSanitizer has printed the leaks.
inline int LeakedBlocks()
{
#if defined(__SANITIZE_ADDRESS__)
    return __lsan_do_recoverable_leak_check();
#else
    return 0;
#endif
}

#endif
