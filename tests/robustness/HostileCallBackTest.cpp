// Descreen while the host's CallBack misbehaves: it raises, is no function,
// runs Descreen again, collects garbage or deletes images. The command's
// result must be the same as with a well-behaved CallBack.
#include "LeakCheck.h"
#include "ScriptedHost.h"

#include <gtest/gtest.h>

namespace
{
struct CallBackCase
{
    const char* name;
    const char* definition;
};

// The source has 450 rows, so CallBack runs at every one of its progress
// points, between strips, while the engine is half-way through the image.
const CallBackCase CALLBACKS[] = {
    {"Raises", "function CallBack(text) error('CallBack refuses ' .. text) end"},
    {"RaisesNonString", "function CallBack(text) error({}) end"},
    {"IsANumber", "CallBack = 42"},
    {"IsATable", "CallBack = {}"},
    {"IsMissing", "CallBack = nil"},
    {"IsATableWithCall", "CallBack = setmetatable({}, {__call = function() error('no') end})"},
    {"CollectsGarbage",
     "function CallBack(text) for i = 1, 100 do local t = {i} end collectgarbage('collect') end"},
    {"CallsDescreenAgain",
     "depth = 0 inner_results = {}\n"
     "function CallBack(text)\n"
     "  if depth < 2 and #inner_results < 4 then\n"
     "    depth = depth + 1\n"
     "    inner_results[#inner_results + 1] = Descreen(source)\n"
     "    depth = depth - 1\n"
     "  end\n"
     "end"},
    {"DeletesOtherImages", "function CallBack(text) if other then other:Delete() other = nil end end"},
    {"LeavesValuesOnTheStack", "function CallBack(text) return 1, 2, 3, text end"},
};

class CallBackHost : public testing::Test
{
protected:
    void SetUp() override
    {
        host.SetObject("source", NewPatternImage(29, 450, FORMAT_RGB));
        host.SetObject("other", NewPatternImage(8, 8, FORMAT_GRAY));
        source_bytes = ImageBytes(*host.RecordOf("source"));
        ASSERT_EQ(host.Run("expected = Descreen(source)"), "");
        ASSERT_NE(host.RecordOf("expected"), nullptr);
    }

    ScriptedHost host{ZET_DESCREEN_PLUGIN_PATH};
    std::vector<unsigned char> source_bytes;
};

class HostileCallBack : public CallBackHost, public testing::WithParamInterface<CallBackCase>
{
};

TEST_P(HostileCallBack, CommandResultIsUnchanged)
{
    ASSERT_EQ(host.Run(GetParam().definition), "");
    const int top = lua_gettop(host.L());
    EXPECT_EQ(host.Run("result = Descreen(source)"), "");
    EXPECT_EQ(lua_gettop(host.L()), top);
    EXPECT_EQ(host.Run("assert(result:IsEqual(expected))"), "");
    EXPECT_EQ(ImageBytes(*host.RecordOf("source")), source_bytes);
    ASSERT_EQ(host.Run("result = nil inner_results = nil collectgarbage('collect')"), "");
    EXPECT_EQ(LeakedBlocks(), 0);
}

TEST_F(CallBackHost, DescreenCalledFromCallBackGivesFullResultsToo)
{
    ASSERT_EQ(host.Run(CALLBACKS[7].definition), "");
    ASSERT_EQ(host.Run("result = Descreen(source)"), "");
    // Nested calls run from the first progress texts, two levels deep.
    EXPECT_EQ(host.Run("assert(#inner_results == 4)\n"
                       "for _, r in ipairs(inner_results) do assert(r:IsEqual(expected)) end"),
              "");
}

// The source is referenced only by the command's own argument: collecting
// garbage in CallBack must not take it away while strips still read it.
TEST_F(CallBackHost, SourceHeldOnlyByTheCallSurvivesCollection)
{
    ASSERT_EQ(host.Run(CALLBACKS[6].definition), "");
    ASSERT_EQ(host.Run("function TakeSource() local s = source source = nil return s end"), "");
    EXPECT_EQ(host.Run("result = Descreen(TakeSource())"), "");
    EXPECT_EQ(host.Run("assert(result:IsEqual(expected))"), "");
}

// CallBack deletes the very image that is being filtered: the command stops
// at that progress point instead of reading released pixels, and says why.
TEST_F(CallBackHost, SourceDeletedDuringTheRunFailsTheCommand)
{
    ASSERT_EQ(host.Run("function CallBack(text)\n"
                       "  status_texts[#status_texts + 1] = text\n"
                       "  if text == 'Descreen:%4' then source:Delete() end\n"
                       "end"),
              "");
    host.TakeTexts();
    EXPECT_EQ(host.Run("result = Descreen(source)"), "");
    EXPECT_EQ(host.RecordOf("result"), nullptr);
    EXPECT_EQ(host.TakeTexts(), (Texts{"Descreen:%0", "Descreen:%2", "Descreen:%4", "Descreen:FAIL - Source image deleted"}));
    EXPECT_EQ(LeakedBlocks(), 0);
}

// The result object waits on the command's stack, where the debug library
// reaches it: CallBack deleting it stops the command before the engine
// writes into the released copy.
TEST_F(CallBackHost, ResultDeletedThroughTheDebugLibraryFailsTheCommand)
{
    ASSERT_EQ(host.Run("function CallBack(text)\n"
                       "  status_texts[#status_texts + 1] = text\n"
                       "  if text ~= 'Descreen:%4' then return end\n"
                       "  for level = 1, 10 do\n"
                       "    local info = debug.getinfo(level, 'f')\n"
                       "    if info and info.func == Descreen then\n"
                       "      for i = 1, 10 do\n"
                       "        local name, value = debug.getlocal(level, i)\n"
                       "        if type(value) == 'userdata' and value ~= source then value:Delete() end\n"
                       "      end\n"
                       "    end\n"
                       "  end\n"
                       "end"),
              "");
    host.TakeTexts();
    EXPECT_EQ(host.Run("result = Descreen(source)"), "");
    EXPECT_EQ(host.RecordOf("result"), nullptr);
    EXPECT_EQ(host.TakeTexts(), (Texts{"Descreen:%0", "Descreen:%2", "Descreen:%4", "Descreen:FAIL - Result image deleted"}));
    EXPECT_EQ(ImageBytes(*host.RecordOf("source")), source_bytes);
    EXPECT_EQ(LeakedBlocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(CallBacks, HostileCallBack, testing::ValuesIn(CALLBACKS),
                         [](const testing::TestParamInfo<CallBackCase>& info) { return info.param.name; });
}
