/*
 * Follows a failed check from its raw value to the printed text. EvaluateCheck turns a kind and a
 * value into a failed flag and a context; ReportFailure joins the expression, context, caller and
 * place into one text and hands it to a logger. The ReportFailure tests share one global
 * recording, which both supplies the logger's settings and collects what it prints, so it has to
 * be reset before a logger is built. The last test covers the fixed settings of the built-in
 * report logger.
 */
#include "CheckEvaluation.h"
#include "FailureReport.h"
#include "FailureReportLogger.h"
#include "Logger.h"
#include "RecordingPolicy.h"
#include "SystemText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
using namespace diagnostics_test;

struct EvaluationCase
{
    const char* name;
    CheckKind kind;
    long value;
    bool failed;
    std::string context;
};

// Kinds whose context does not come from the system; the system texts are
// checked with each platform's own messages.
TEST(EvaluateCheck, SetsTheFailedFlagAndTheContextByKind)
{
    static const char invariant[] = "Invariant";
    const std::string no_entry = std::strerror(ENOENT);
    // The context does not depend on failure alone: an errno check of 5 passes and still carries
    // the system's text, and a named check that passes still carries its name. CheckBool gives an
    // empty context either way.
    const EvaluationCase cases[] = {
        {"bool passes", CheckBool, 1, false, ""},
        {"bool fails on 0", CheckBool, 0, true, ""},
        {"errno fails on 0", CheckErrno, 0, true, no_entry},
        {"errno passes with context", CheckErrno, 5, false, no_entry},
        {"named check fails", NamedCheck(invariant), 0, true, "Invariant"},
        {"named check passes", NamedCheck(invariant), 1, false, "Invariant"},
    };
    for (const EvaluationCase& evaluation : cases)
    {
        SCOPED_TRACE(evaluation.name);
        char context[CONTEXT_CAPACITY];
        // Old text in the buffer shows that the call overwrites it, even where the expected
        // context is empty.
        std::strcpy(context, "stale");
        // Starts as the opposite of the expected flag, so a call that never sets it is caught.
        bool failed = !evaluation.failed;
        // Set right before the call, since other library calls in between could change errno.
        errno = ENOENT;
        EvaluateCheck(evaluation.kind, evaluation.value, &failed, context);
        EXPECT_EQ(failed, evaluation.failed);
        EXPECT_EQ(context, evaluation.context);
    }
}

TEST(EvaluateCheck, AResultCodeFailsUnlessItIsZeroAndAlwaysGetsAContext)
{
    // The values 1 and 5 would pass a test by sign, as COM's SUCCEEDED makes it, but here zero
    // alone passes.
    for (const long value : {0L, 1L, -1L, 5L})
    {
        SCOPED_TRACE(value);
        char context[CONTEXT_CAPACITY] = "";
        bool failed = value == 0;
        EvaluateCheck(CheckHResult, value, &failed, context);
        EXPECT_EQ(failed, value != 0);
        EXPECT_STRNE(context, "");
    }
}

TEST(EvaluateCheck, CutsALongNameAtTheContextCapacity)
{
    // The name has to be longer than CONTEXT_CAPACITY for a cut to happen; one character of the
    // capacity goes to the terminating zero.
    const std::string name(2000, 'n');
    char context[CONTEXT_CAPACITY];
    bool failed = false;
    EvaluateCheck(NamedCheck(name.c_str()), 0, &failed, context);
    EXPECT_TRUE(failed);
    EXPECT_EQ(std::string(context), name.substr(0, CONTEXT_CAPACITY - 1));
}

class ReportFailureTest : public ::testing::Test
{
protected:
    // Returns a value only so that it can initialise a member. Members are initialised in the
    // order of their declaration, so this runs before the logger is built, whereas SetUp would run
    // after it.
    static bool Reset()
    {
        ResetRecording(ChosenSettings{1, false, false, false});
        return true;
    }
    const std::vector<std::string>& Printed() const { return TheRecording().printed; }
    // The recording is reset before the logger reads its settings from it.
    bool reset = Reset();
    Logger<RecordingPolicy> logger{"ODS", RecordedSettings};
};

TEST_F(ReportFailureTest, ComposesTheFourLinesOfAFailedCheck)
{
    ReportFailure(&logger, "x", "f", "a", 12, "", 0);
    ASSERT_EQ(Printed().size(), 1u);
    // An empty context keeps its line, with the blanks from both sides of it next to each other. A
    // null context drops the line altogether.
    EXPECT_EQ(Printed()[0], "Expression  x  failed!\nContext:  \nf,\na(12)\n");
}

TEST_F(ReportFailureTest, KeepsTheContextAndTheCallersSignature)
{
    ReportFailure(&logger, "IsValid()", "bool PrintingPolicyFile::Print(const char*)",
                  "ImageEngine/Enhancements/SharedServices/Win/PrintingPolicyFile.cpp", 40, "Invariant", 0);
    ASSERT_EQ(Printed().size(), 1u);
    EXPECT_EQ(Printed()[0], "Expression  IsValid()  failed!\nContext: Invariant \n"
                            "bool PrintingPolicyFile::Print(const char*),\n"
                            "ImageEngine/Enhancements/SharedServices/Win/PrintingPolicyFile.cpp(40)\n");
}

TEST_F(ReportFailureTest, NamesUnknownCallerAndFileAndLeavesOutNullParts)
{
    ReportFailure(&logger, nullptr, nullptr, nullptr, -3, nullptr, 1);
    ReportFailure(&logger, nullptr, "g", "b", 7, "why", 1);
    ASSERT_EQ(Printed().size(), 2u);
    // A null expression still leaves its line break at the start, while the null context leaves
    // nothing. The negative line number is printed as it is.
    EXPECT_EQ(Printed()[0], "\nUNKNOWN CALLER,\nUNKNOWN FILE(-3)\n");
    EXPECT_EQ(Printed()[1], "\nContext: why \ng,\nb(7)\n");
}

// The last argument decides: of the three calls, those with 0 and 1 print the same text and the
// one with 2 is dropped, so two texts remain.
TEST_F(ReportFailureTest, ModesZeroAndOnePrintAlikeAndTwoPrintsNothing)
{
    ReportFailure(&logger, "x", "f", "a", 1, "c", 0);
    ReportFailure(&logger, "x", "f", "a", 1, "c", 1);
    ReportFailure(&logger, "x", "f", "a", 1, "c", 2);
    ASSERT_EQ(Printed().size(), 2u);
    EXPECT_EQ(Printed()[0], Printed()[1]);
}

TEST_F(ReportFailureTest, GoesThroughTheLoggersPrefix)
{
    // The fixture's recording has both prefix flags off, so it is reset with them on before this
    // test builds a logger of its own.
    ResetRecording(ChosenSettings{1, false, true, true});
    Logger<RecordingPolicy> prefixed("ODS", RecordedSettings);
    ReportFailure(&prefixed, "x", "f", "a", 12, "", 0);
    char thread[64];
    // The thread number is written in capital hexadecimal digits, so 0x1a2b shows as {1A2B}. The
    // prefix stands once before the whole text, not before each of its lines.
    std::snprintf(thread, sizeof thread, "{%lX}", platform::CurrentThreadId());
    ASSERT_EQ(Printed().size(), 1u);
    EXPECT_EQ(Printed()[0], std::string("ODS ") + thread + ": Expression  x  failed!\nContext:  \nf,\na(12)\n");
}

TEST_F(ReportFailureTest, CutsOverlongPartsAndTheLine)
{
    const std::string expression(3000, 'e');
    const std::string caller(3000, 'c');
    ReportFailure(&logger, expression.c_str(), caller.c_str(), "a", 1, "", 0);
    ASSERT_EQ(Printed().size(), 1u);
    const std::string& line = Printed()[0];
    EXPECT_EQ(line.size(), 1023u);
    EXPECT_EQ(line.rfind("Expression  eee", 0), 0u);
    // Even a text that was cut ends in a line break, so the next one starts on a line of its own.
    EXPECT_EQ(line.back(), '\n');
}

TEST(FailureReportLogger, BuiltInSettingsShowNameAndThreadUnderModesTwo)
{
    // Each variable starts at a value other than the expected one, so a setting that is left
    // unwritten fails the test.
    unsigned int modes = 0;
    bool show_time = true;
    bool show_module = false;
    bool show_thread = false;
    EXPECT_TRUE(FixedReportLoggerSettings("anything", &modes, &show_time, &show_module, &show_thread));
    EXPECT_EQ(modes, 2u);
    EXPECT_FALSE(show_time);
    EXPECT_TRUE(show_module);
    EXPECT_TRUE(show_thread);
}
}
