// Every record is released exactly once, whether by Delete, by collection or
// when the state closes. The sanitizer build turns a second release into an
// abort and a missing one into a reported leak.
#include "PluginHost.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace
{
const char* const CHURN =
    "collected = 0\n"
    "local meta = debug.getregistry().LBitmapData\n"
    "local collect = meta.__gc\n"
    "meta.__gc = function(object) collected = collected + 1 collect(object) end\n"
    "for i = 1, 40 do\n"
    "  local copy = Descreen(source)\n"
    "  if i % 2 == 0 then copy:Delete() end\n"
    "  if i % 4 == 0 then copy:Delete() end\n"
    "end\n"
    "collectgarbage('collect')\n"
    "assert(collected == 40, collected)\n";

TEST_F(PluginHost, CollectionReleasesEachRecordOnce)
{
    script.SetObject("source", NewRecord(12, 30, 12, FORMAT_GRAY));
    EXPECT_EQ(script.Run(CHURN), "");
    // Objects made by the command, by the host, and deleted ones, all at close.
    EXPECT_EQ(script.Run("kept = Descreen(source) deleted = Descreen(source) deleted:Delete()"), "");
}

#if defined(__SANITIZE_ADDRESS__)
TEST(BitmapCollection, NothingIsLeftUnreleasedWhenTheStateCloses)
{
    {
        ScriptState script;
        ASSERT_NE(LoadedPluginEntry(), nullptr);
        testing::internal::CaptureStdout();
        LoadedPluginEntry()(script.L());
        testing::internal::GetCapturedStdout();
        script.SetObject("source", NewRecord(12, 30, 12, FORMAT_GRAY));
        ASSERT_EQ(script.Run(CHURN), "");
        ASSERT_EQ(script.Run("kept = Descreen(source) deleted = Descreen(source) deleted:Delete()"), "");
    }
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
}
#endif
}
