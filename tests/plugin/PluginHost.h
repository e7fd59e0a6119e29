// A test host: a script state with the class installed, a recording
// CallBack, and the plug-in registered in it.
#ifndef TESTS_PLUGIN_PLUGIN_HOST_H
#define TESTS_PLUGIN_PLUGIN_HOST_H

#include "PluginLoader.h"
#include "ScriptState.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Texts = std::vector<std::string>;

class PluginHost : public testing::Test
{
protected:
    void SetUp() override
    {
        const RegisterInEngineFunction entry = LoadedPluginEntry();
        ASSERT_NE(entry, nullptr);
        testing::internal::CaptureStdout();
        const int result = entry(script.L());
        registration_output = testing::internal::GetCapturedStdout();
        ASSERT_EQ(result, 0);
    }

    // result = Descreen(source) with the record as source; the texts it sent.
    Texts Descreen(BitmapData* record)
    {
        script.SetObject("source", record);
        script.ClearTexts();
        EXPECT_EQ(script.Run("result = Descreen(source)"), "");
        return script.Texts();
    }

    // The last sent percentage is the library's, whatever ran before: a
    // one-row image has the single progress point 0, which leaves it at 0.
    void SettleLastPercentAtZero()
    {
        script.SetObject("settle", NewRecord(1, 1, 1, FORMAT_GRAY));
        ASSERT_EQ(script.Run("Descreen(settle) settle = nil"), "");
        script.ClearTexts();
    }

    bool HasResult() { return script.Run("assert(result ~= nil)").empty(); }

    ScriptState script;
    std::string registration_output;
};

#endif
