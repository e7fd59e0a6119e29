/*
 * Runs the descreen engine in a child process and checks the log line that its closing call
 * leaves. The settings are written first, then a strip of four rows goes in, and a last strip with
 * no source and zero height triggers the message. The parent reads the log once the child has
 * succeeded.
 */
#include "ImageDescreen.h"
#include "SingletonTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace diagnostics_test;

TEST(EngineMessages, TheFlushWithoutSourceReachesTheLogFile)
{
    const DiagnosticsRoot root;
    root.WriteSettings("[Modules]\nImageProcessing=2\n[Format]\nShowModule=1\n");
    EXPECT_CHILD_SUCCEEDS([] {
        const unsigned long width = 16;
        const unsigned long height = 4;
        std::vector<unsigned char> source(width * height, 128);
        std::vector<unsigned char> destination(2 * width * height, 0);
        CImageDescreen engine;
        engine.Create(300, 4);
        const unsigned long advanced = engine.Apply(width, height, 8, source.data(), FIRST_STRIP, destination.data());
        // This value is the engine's sign of failure and must not be used as an offset into the
        // destination below.
        if (advanced == 0xFFFFFFFFul)
            return 1;
        engine.Apply(width, 0, 8, nullptr, LAST_STRIP, destination.data() + advanced);
        return 0;
    });
    EXPECT_EQ(root.Log(), "ImageProcessing: CImageDescreenRemoval::Apply: source is NULL, nSourceHeight --> 0\n");
}
}
