// The real module log is a process-wide singleton: each case builds it in a
// child process of its own (a death-test fork) and checks the files after.
#ifndef DIAGNOSTICS_SINGLETON_TEST_SUPPORT_H
#define DIAGNOSTICS_SINGLETON_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdlib>

namespace diagnostics_test
{
// Runs body in a child process that ends with exit(body()) and so destroys
// the statics as an unload does.
#define EXPECT_CHILD_SUCCEEDS(body) \
    EXPECT_EXIT(std::exit((body)()), ::testing::ExitedWithCode(0), "")
}

#endif
