/*
 * Checks how Logger builds, cuts and hands on lines, with RecordingPolicy in place of a real
 * output. Each test calls ResetRecording with the settings it wants, then constructs a Logger,
 * whose constructor fetches them through RecordedSettings, and last compares what ended up in
 * TheRecording. That recording is shared by the whole process, so the reset has to come before the
 * logger: construction already adds events and reads the chosen settings.
 */
#include "LineShapes.h"
#include "Logger.h"
#include "RecordingPolicy.h"
#include "SystemText.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace diagnostics_test;

// Gives the last line the policy received, or "<nothing>" when there is none, because back() on an
// empty vector is undefined.
std::string PrintOnce(const ChosenSettings& settings, const char* message)
{
    ResetRecording(settings);
    Logger<RecordingPolicy> logger("ImageProcessing", RecordedSettings);
    logger.Print("%s", message);
    return TheRecording().printed.empty() ? std::string("<nothing>") : TheRecording().printed.back();
}

TEST(Logger, ConstructsThePolicyBeforeReadingSettingsAndAppliesTheModesLast)
{
    // Time is switched on here, yet the expected settings event ends in "off": RecordedSettings
    // notes the arguments as the logger passed them in, modes 0 and switches false, before it
    // fills in 3 and true.
    ResetRecording(ChosenSettings{3, true, false, false});
    Logger<RecordingPolicy> logger("ImageProcessing", RecordedSettings);
    const std::vector<std::string> expected = {"policy constructed", "settings for ImageProcessing found modes 0 off",
                                               "ApplyModes 3"};
    EXPECT_EQ(TheRecording().events, expected);
}

struct PrefixCase
{
    const char* name;
    ChosenSettings settings;
    std::string expected;
};

TEST(Logger, BuildsThePrefixFromTheSwitchesThatAreOn)
{
    const std::string thread = ThreadPiece();
    const std::string time = "[TIME]";
    const PrefixCase cases[] = {
        {"no prefix, no colon", {1, false, false, false}, "message\n"},
        {"module only", {1, false, true, false}, "ImageProcessing: message\n"},
        {"thread only", {1, false, false, true}, thread + ": message\n"},
        {"time only", {1, true, false, false}, time + ": message\n"},
        {"time and module", {1, true, true, false}, time + " ImageProcessing: message\n"},
        {"module and thread", {1, false, true, true}, "ImageProcessing " + thread + ": message\n"},
        {"time and thread", {1, true, false, true}, time + " " + thread + ": message\n"},
        {"all three", {1, true, true, true}, time + " ImageProcessing " + thread + ": message\n"},
    };
    for (const PrefixCase& prefix_case : cases)
    {
        SCOPED_TRACE(prefix_case.name);
        const std::string line = PrintOnce(prefix_case.settings, "message");
        // Lines without a leading bracketed time come back from the masking unchanged, so one
        // comparison serves the cases with and without a time.
        EXPECT_EQ(WithTimeMasked(line), prefix_case.expected);
    }
}

TEST(Logger, FormatsTheArguments)
{
    ResetRecording(ChosenSettings{1, false, true, false});
    Logger<RecordingPolicy> logger("Name", RecordedSettings);
    EXPECT_TRUE(logger.Print("%s=%d", "count", 42));
    ASSERT_EQ(TheRecording().printed.size(), 1u);
    EXPECT_EQ(TheRecording().printed[0], "Name: count=42\n");
}

TEST(Logger, DisabledPolicyGetsNothingAndPrintStillSucceeds)
{
    // Modes 2 leaves bit 1 clear (2 & 1 = 0), which disables the policy. Its Print stores text
    // without looking at that flag, so an empty list shows that the logger itself held the text
    // back.
    ResetRecording(ChosenSettings{2, true, true, true});
    Logger<RecordingPolicy> logger("ImageProcessing", RecordedSettings);
    EXPECT_TRUE(logger.Print("message"));
    EXPECT_TRUE(logger.PrintRaw("raw"));
    EXPECT_TRUE(TheRecording().printed.empty());
}

TEST(Logger, CutsAnOverlongLineAtItsCapacityAndStillEndsIt)
{
    const std::string message(3000, 'x');
    const std::string line = PrintOnce(ChosenSettings{1, false, true, true}, message.c_str());
    // The 1023 characters include the line feed, which leaves 1022 for prefix and message
    // together.
    ASSERT_EQ(line.size(), 1023u);
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.rfind("ImageProcessing " + ThreadPiece() + ": xxx", 0), 0u);
}

TEST(Logger, CutsAnOverlongNameAt127Characters)
{
    const std::string name(200, 'n');
    ResetRecording(ChosenSettings{1, false, true, false});
    Logger<RecordingPolicy> logger(name.c_str(), RecordedSettings);
    logger.Print("m");
    ASSERT_EQ(TheRecording().printed.size(), 1u);
    EXPECT_EQ(TheRecording().printed[0], std::string(127, 'n') + ": m\n");
}

TEST(Logger, PrintRawAddsNeitherPrefixNorTerminator)
{
    ResetRecording(ChosenSettings{1, true, true, true});
    Logger<RecordingPolicy> logger("ImageProcessing", RecordedSettings);
    // All three switches are on, so a prefix would show up in the text if PrintRaw added one.
    EXPECT_TRUE(logger.PrintRaw("a%db\nc", 1));
    ASSERT_EQ(TheRecording().printed.size(), 1u);
    EXPECT_EQ(TheRecording().printed[0], "a1b\nc");
}

TEST(Logger, PrintRawTranslatesLineFeedsToAnotherTerminator)
{
    ResetRecording(ChosenSettings{1, false, false, false});
    Logger<CrLfRecordingPolicy> logger("ImageProcessing", RecordedSettings);
    logger.PrintRaw("one\ntwo\n\nthree");
    logger.Print("line");
    ASSERT_EQ(TheRecording().printed.size(), 2u);
    // Line feeds are translated one by one, so the empty line between "two" and "three" survives
    // as two pairs in a row.
    EXPECT_EQ(TheRecording().printed[0], "one\r\ntwo\r\n\r\nthree");
    EXPECT_EQ(TheRecording().printed[1], "line\r\n");
}

TEST(Logger, PrintRawCutsAnOverlongTextAtItsCapacity)
{
    // Translation doubles the 1500 line feeds to 3000 characters; the limit of 1023 holds for the
    // translated text.
    const std::string text(1500, '\n');
    ResetRecording(ChosenSettings{1, false, false, false});
    Logger<CrLfRecordingPolicy> logger("ImageProcessing", RecordedSettings);
    logger.PrintRaw("%s", text.c_str());
    ASSERT_EQ(TheRecording().printed.size(), 1u);
    EXPECT_EQ(TheRecording().printed[0].size(), 1023u);
}
}
