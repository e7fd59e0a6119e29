// Script calls that break the rules of the LBitmapData class and of
// Descreen: each ends in the Lua library's error (or in no value), never in
// memory that is not the object's.
#include "LeakCheck.h"
#include "ScriptedHost.h"

#include <gtest/gtest.h>

namespace
{
struct MisuseCase
{
    const char* name;
    const char* chunk;
    // A part of the error message; empty when the chunk must run without one.
    const char* error;
};

const MisuseCase MISUSES[] = {
    {"DescreenWithoutArgument", "Descreen()", "bad argument"},
    {"DescreenOfANumber", "Descreen(42)", "userdata expected"},
    {"DescreenOfATable", "Descreen({})", "userdata expected"},
    {"DescreenOfAFile", "Descreen(io.stdout)", "LBitmapData expected"},
    {"CollectOfAFile", "source.__gc(io.stdout)", "LBitmapData expected"},
    {"CollectOfAProxy", "getmetatable(source).__gc(newproxy(true))", "LBitmapData expected"},
    {"DeleteOfAFile", "source.Delete(io.stdout)", "LBitmapData expected"},
    {"WidthOfAString", "source.Width('LBitmapData')", "userdata expected"},
    {"IsEqualWithANumber", "source:IsEqual(3)", "userdata expected"},
    {"GetColorLeftOfTheImage", "source:GetColor(-1, 0)", "column outside the image"},
    {"GetColorFarBelow", "source:GetColor(0, 2^40)", "row outside the image"},
    {"GetColorOfText", "source:GetColor('a', 0)", "number expected"},
    {"CollectTwiceThenUse",
     "source.__gc(source) source.__gc(source)\n"
     "assert(source:Width() == nil and Descreen(source) == nil)\n"
     "assert(status_texts[#status_texts] == 'Descreen:FAIL - Only RGB or Gray images supported.')",
     ""},
    {"DeleteThenEverything",
     "source:Delete() source:Delete()\n"
     "assert(source:Height() == nil and source:IsRGB() == nil and source:GetColor(0, 0) == nil)\n"
     "assert(source:IsEqual(source) == false and Descreen(source) == nil)",
     ""},
};

void PrintTo(const MisuseCase& c, std::ostream* out)
{
    *out << c.name;
}

class ScriptMisuse : public testing::TestWithParam<MisuseCase>
{
protected:
    ScriptedHost host{ZET_DESCREEN_PLUGIN_PATH};
};

TEST_P(ScriptMisuse, EndsInAnErrorOfTheLuaLibraryOrInNoValue)
{
    const MisuseCase& c = GetParam();
    host.SetObject("source", NewPatternImage(6, 5, FORMAT_RGB));
    const std::string error = host.Run(c.chunk);
    if (*c.error == '\0')
        EXPECT_EQ(error, "");
    else
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // The state and the other objects work on.
    EXPECT_EQ(host.Run("io.stdout:write('') collectgarbage('collect')"), "");
    EXPECT_EQ(LeakedBlocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptMisuse, testing::ValuesIn(MISUSES),
                         [](const testing::TestParamInfo<MisuseCase>& info) { return info.param.name; });
}
