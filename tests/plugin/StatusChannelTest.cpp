/*
 * Checks how status texts travel from the senders to the Lua function CallBack: RunCallBack runs a
 * chunk that carries the text, and ScriptState records what arrives. The cases cover the length
 * limit, the Lua stack, the wording of the texts, and how SendProgress drops repeats and stops on
 * a cancel. SendProgress remembers its last percentage across tests, so its cases send 3 first and
 * then clear the recorded texts.
 */
#include "CancelEventFixture.h"
#include "ScriptState.h"
#include "StatusChannel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Texts = std::vector<std::string>;

// Resumes each search behind the last match, so matches never overlap; part must not be empty, or
// the search would not advance.
int CountOccurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

struct LengthCase
{
    std::size_t length;
    bool delivered;
    // One message for 1988 and 1989 characters, two from 1990 on.
    int too_long_messages;
};

TEST(RunCallBack, LongTextsAreCutAndNotRun)
{
    const LengthCase cases[] = {{1987, true, 0}, {1988, false, 1}, {1989, false, 1}, {1990, false, 2},
                                {2500, false, 2}};
    for (const LengthCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.length << " characters");
        ScriptState script;
        // Plain letters need no quoting in Lua, so length alone decides whether the chunk runs.
        const std::string text(c.length, 'a');
        testing::internal::CaptureStderr();
        RunCallBack(script.L(), text.c_str());
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(CountOccurrences(errors, "String too long\n"), c.too_long_messages);
        EXPECT_EQ(script.Texts(), c.delivered ? Texts{text} : Texts{});
    }
}

TEST(RunCallBack, StackIsRestoredWhateverCallBackDoes)
{
    const char* const callbacks[] = {
        "CallBack = nil",
        "function CallBack(text) error('host failure') end",
        "function CallBack(text) return 1, 2, 3 end",
        "CallBack = 42",
    };
    for (const char* callback : callbacks)
    {
        SCOPED_TRACE(callback);
        ScriptState script;
        ASSERT_EQ(script.Run(callback), "");
        // Two values of the caller lie below both calls: a leftover result or error message would
        // raise the top above 2, one pop too many would lose "kept".
        lua_pushinteger(script.L(), 7);
        lua_pushstring(script.L(), "kept");
        RunCallBack(script.L(), "Descreen:OK");
        // A chunk that does not compile leaves nothing behind either.
        RunCallBack(script.L(), "it's");
        ASSERT_EQ(lua_gettop(script.L()), 2);
        EXPECT_STREQ(lua_tostring(script.L(), -1), "kept");
        EXPECT_EQ(lua_tointeger(script.L(), -2), 7);
    }
}

TEST(StatusTexts, EachSenderFormsItsText)
{
    ScriptState script;
    lua_State* L = script.L();
    SendOK(L, "Descreen");
    SendFail(L, "Descreen");
    SendFalse(L, "Descreen");
    SendFailMessage(L, "Descreen", "Memory full");
    SendFunctionError(L, "IsEqual", "No image");
    EXPECT_EQ(script.Texts(), (Texts{"Descreen:OK", "Descreen:FAIL", "Descreen:FALSE", "Descreen:FAIL - Memory full",
                                     "Error in function IsEqual - No image"}));
}

TEST(StatusTexts, OverlongTextIsCutToTheBuffer)
{
    ScriptState script;
    const std::string message(3000, 'm');
    testing::internal::CaptureStderr();
    SendFailMessage(script.L(), "Descreen", message.c_str());
    // The capture must be ended although its text is unused, as GoogleTest allows only one stderr
    // capture at a time.
    testing::internal::GetCapturedStderr();
    // Cut to 1999 characters, the chunk no longer fits and nothing runs.
    EXPECT_EQ(script.Texts(), Texts{});
}

// The last sent percentage is shared by the whole library, so each case
// starts by sending a value of its own.
TEST(SendProgress, RepeatedPercentageIsNotSent)
{
    ScriptState script;
    lua_State* L = script.L();
    ASSERT_TRUE(SendProgress(L, "Descreen", 3));
    script.ClearTexts();
    EXPECT_TRUE(SendProgress(L, "Descreen", 42));
    EXPECT_TRUE(SendProgress(L, "Descreen", 42));
    EXPECT_TRUE(SendProgress(L, "Descreen", 0));
    EXPECT_TRUE(SendProgress(L, "Descreen", 0));
    EXPECT_TRUE(SendProgress(L, "Descreen", 42));
    // Five calls give three texts: only the percentage sent just before counts as a repeat, so 42
    // goes out again after 0.
    EXPECT_EQ(script.Texts(), (Texts{"Descreen:%42", "Descreen:%0", "Descreen:%42"}));
}

TEST(SendProgress, CancelSendsNothingAndResetsTheEvent)
{
    ScriptState script;
    lua_State* L = script.L();
    ASSERT_TRUE(SendProgress(L, "Descreen", 3));
    script.ClearTexts();
    HostCancelEvent event;
    ASSERT_TRUE(event.Signal());
    EXPECT_FALSE(SendProgress(L, "Descreen", 50));
    EXPECT_FALSE(event.IsSignalled());
    EXPECT_EQ(script.Texts(), Texts{});
    // The cancelled point did not count as sent.
    EXPECT_TRUE(SendProgress(L, "Descreen", 3));
    EXPECT_TRUE(SendProgress(L, "Descreen", 50));
    // 3 was still the last percentage and adds no text; had the cancelled 50 been remembered, the
    // list would be %3, %50.
    EXPECT_EQ(script.Texts(), Texts{"Descreen:%50"});
}
}
