/*
 * Runs the Descreen command of the loaded plug-in library from Lua and checks its status texts,
 * its result and that the source stays unchanged. For the filter output, the engine class is also
 * driven directly with a strip schedule given as plain numbers, and both outputs must agree byte
 * for byte. The last sent percentage lives in the library and carries over from one command to the
 * next, so tests that expect exact progress texts call SettleLastPercentAtZero first. Cancellation
 * is tested by signalling the process's named event, either before the call or from inside
 * CallBack.
 */
#include "CancelEventFixture.h"
#include "ImageDescreen.h"
#include "PluginHost.h"

#include <cstdlib>
#include <memory>

namespace
{
const char* const REFUSED_FORMAT_TEXT = "Descreen:FAIL - Only RGB or Gray images supported.";

TEST_F(PluginHost, RegistrationInstallsDescreenAndAnnouncesIt)
{
    EXPECT_EQ(registration_output, "registered - Descreen plug-in\n");
    EXPECT_EQ(script.Run("assert(type(Descreen) == 'function')"), "");
    // A second registration replaces the first.
    EXPECT_EQ(LoadedPluginEntry()(script.L()), 0);
    // Only the last text is compared, because a 0 % text may come first, depending on what ran
    // earlier in the process.
    EXPECT_EQ(Descreen(NewRecord(4, 4, 4, FORMAT_GRAY)).back(), "Descreen:OK");
}

// How an image is cut: full_strips calls of strip rows each, then one call with the remaining rows
// if there are any. The height equals strip × full_strips + remainder.
struct ScheduleCase
{
    std::uint32_t height;
    std::int32_t format;
    unsigned long strip;
    unsigned long full_strips;
    unsigned long remainder;
};

// When the strips divide the height evenly, the last one still counts as the remainder: 1000 rows
// are 49 × 20 + 20, not 50 × 20. The pair 399 and 400 covers the step from one strip for the whole
// image to many small ones.
const ScheduleCase SCHEDULES[] = {
    {1000, FORMAT_GRAY, 20, 49, 20}, {1010, FORMAT_RGB, 20, 50, 10}, {399, FORMAT_RGB, 399, 1, 0},
    {400, FORMAT_GRAY, 8, 49, 8},    {2, FORMAT_GRAY, 2, 1, 0},      {0, FORMAT_RGB, 0, 0, 0},
};

// The engine driven directly with the schedule of the worked examples, over
// a copy of the source.
std::vector<unsigned char> FilterDirectly(const BitmapData& source, const ScheduleCase& c)
{
    // Starts as a copy of the source, like the command's result, so that bytes the engine leaves
    // unwritten agree as well.
    std::vector<unsigned char> output = PixelsOf(source);
    CImageDescreen engine;
    engine.Create(source.resolution, source.Padding());
    const unsigned int bpp = source.BitsPerPixel();
    unsigned char* at = output.data();
    // Each call returns how far the destination moves on, so the next one writes where the last
    // one stopped. Source positions follow from k, but destination positions cannot be computed
    // that way if the output lags behind the input.
    for (unsigned long k = 0; k < c.full_strips; ++k)
        at += engine.Apply(source.width, c.strip, bpp, source.pixels + k * c.strip * source.stride,
                           k == 0 ? FIRST_STRIP : MIDDLE_STRIP, at);
    if (c.remainder > 0)
        at += engine.Apply(source.width, c.remainder, bpp, source.pixels + c.full_strips * c.strip * source.stride,
                           MIDDLE_STRIP, at);
    // The flush passes no source and only brings out the rows the engine still holds. It is
    // skipped for an image without rows, where no strip was ever fed in.
    if (c.full_strips > 0)
        engine.Apply(source.width, c.remainder, bpp, nullptr, LAST_STRIP, at);
    return output;
}

// Gives every schedule its own test with a fresh script state, while the library and its last
// percentage are shared by those that run in one process.
class DescreenSchedule : public PluginHost, public testing::WithParamInterface<ScheduleCase>
{
};

TEST_P(DescreenSchedule, OutputAndTextsMatchTheEngineDrivenDirectly)
{
    const ScheduleCase& c = GetParam();
    const std::uint32_t width = 23;
    const std::uint32_t row_bytes = width * (c.format == FORMAT_RGB ? 3 : 1);
    // Rounds the row up to a multiple of four bytes: 23 RGB pixels take 69 bytes and get a stride
    // of 72, 23 grey ones get 24.
    BitmapData* source = NewRecord(width, c.height, (row_bytes + 3) / 4 * 4, c.format, 300);
    PaintScreenedPage(*source);
    const std::vector<unsigned char> before = PixelsOf(*source);
    const std::vector<unsigned char> expected = FilterDirectly(*source, c);
    if (c.height >= 8)
    {
        // The last rows come from the remainder and the flush; the test
        // image must change there for a lost call to show.
        const std::size_t last_row = static_cast<std::size_t>(c.height - 1) * source->stride;
        ASSERT_FALSE(std::equal(expected.begin() + last_row, expected.end(), before.begin() + last_row));
    }

    SettleLastPercentAtZero();
    const Texts texts = Descreen(source);

    Texts expected_texts;
    // Starts at 1 because the 0 % of the first strip equals the settled percentage and is not
    // sent. The division truncates: with 1010 rows, k = 2 gives 4000 / 1010 = 3. The remainder and
    // the flush send no percentage.
    for (unsigned long k = 1; k < c.full_strips; ++k)
        expected_texts.push_back("Descreen:%" + std::to_string(k * c.strip * 100 / c.height));
    expected_texts.push_back("Descreen:OK");
    EXPECT_EQ(texts, expected_texts);

    const BitmapData* result = script.RecordOf("result");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->width, source->width);
    EXPECT_EQ(result->height, c.height);
    EXPECT_EQ(result->stride, source->stride);
    EXPECT_EQ(result->pixel_format, c.format);
    EXPECT_EQ(result->resolution, 300u);
    EXPECT_TRUE(PixelsOf(*result) == expected);
    EXPECT_TRUE(PixelsOf(*source) == before);
}

INSTANTIATE_TEST_SUITE_P(Heights, DescreenSchedule, testing::ValuesIn(SCHEDULES),
                         [](const testing::TestParamInfo<ScheduleCase>& info) {
                             // The heights in SCHEDULES all differ, which keeps the generated test
                             // names unique, as gtest requires.
                             return "Rows" + std::to_string(info.param.height);
                         });

TEST_F(PluginHost, ProgressMemoryOutlivesACommand)
{
    SettleLastPercentAtZero();
    // An image of 300 rows has only the progress point 0, which is no news after settling.
    EXPECT_EQ(Descreen(NewRecord(8, 300, 8, FORMAT_GRAY)), Texts{"Descreen:OK"});
    const Texts long_run = Descreen(NewRecord(8, 1000, 8, FORMAT_GRAY));
    ASSERT_GE(long_run.size(), 2u);
    EXPECT_EQ(long_run.front(), "Descreen:%2");
    // The text before the final OK comes from the last full strip, k = 48: 48 × 20 × 100 / 1000 =
    // 96.
    EXPECT_EQ(long_run[long_run.size() - 2], "Descreen:%96");
    // 96 was sent last, so the next 0 % is news.
    EXPECT_EQ(Descreen(NewRecord(8, 300, 8, FORMAT_GRAY)), (Texts{"Descreen:%0", "Descreen:OK"}));
}

// The first command after loading finds the last sent percentage at 0: the
// case runs in a process of its own, where nothing ran before.
TEST_F(PluginHost, FirstCommandAfterLoadingSendsNoZeroPercent)
{
    // The threadsafe style starts the test binary anew for the child, so the library is loaded
    // afresh there. A plain fork would inherit the percentage left by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const Texts texts = Descreen(NewRecord(8, 300, 8, FORMAT_GRAY));
            // Leaves at once: the state is still open, and at a normal exit
            // the sanitizer would report its objects as leaked.
            std::_Exit(texts == Texts{"Descreen:OK"} ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(PluginHost, CancelBeforeTheCallStopsAtTheFirstProgressPoint)
{
    HostCancelEvent event;
    ASSERT_TRUE(event.Signal());
    BitmapData* source = NewRecord(9, 500, 12, FORMAT_GRAY);
    PaintScreenedPage(*source);
    const std::vector<unsigned char> before = PixelsOf(*source);
    EXPECT_EQ(Descreen(source), Texts{"Descreen:FALSE"});
    EXPECT_FALSE(HasResult());
    // The command's own poll has used up the signal, so it cannot cancel the next command as well.
    EXPECT_FALSE(event.IsSignalled());
    EXPECT_TRUE(PixelsOf(*source) == before);
}

// Hands the event to SignalCancel, which as a plain Lua C function gets nothing but the state. It
// points to a local of the test below and must be set before the script runs.
HostCancelEvent* signalling_event = nullptr;

int SignalCancel(lua_State*)
{
    signalling_event->Signal();
    return 0;
}

TEST_F(PluginHost, CancelDuringTheRunStopsAtTheNextProgressPoint)
{
    HostCancelEvent event;
    signalling_event = &event;
    lua_register(script.L(), "SignalCancel", SignalCancel);
    // The earlier CallBack is kept in a local and still called, so the texts go on being recorded.
    ASSERT_EQ(script.Run("local record = CallBack\n"
                         "function CallBack(text) record(text) if text == 'Descreen:%6' then SignalCancel() end end"),
              "");
    SettleLastPercentAtZero();
    // The signal comes during the 6 % text and no 8 % follows, so at each progress point the
    // cancel check precedes the text.
    EXPECT_EQ(Descreen(NewRecord(4, 1000, 4, FORMAT_GRAY)),
              (Texts{"Descreen:%2", "Descreen:%4", "Descreen:%6", "Descreen:FALSE"}));
    EXPECT_FALSE(HasResult());
    EXPECT_FALSE(event.IsSignalled());
}

TEST_F(PluginHost, FormatsOtherThanRgbAndGreyAreRefused)
{
    const std::int32_t refused[] = {0, 1, 2, 4, FORMAT_BW, 7, FORMAT_INDEXED, 9, -1};
    for (const std::int32_t format : refused)
    {
        SCOPED_TRACE(testing::Message() << "format " << format);
        // The single text shows that the format is checked before any strip is run or progress
        // sent.
        EXPECT_EQ(Descreen(NewRecord(4, 4, 16, format)), Texts{REFUSED_FORMAT_TEXT});
        EXPECT_FALSE(HasResult());
    }
}

TEST_F(PluginHost, DeletedImageIsRefused)
{
    script.SetObject("source", NewRecord(4, 4, 4, FORMAT_GRAY));
    // The Lua object outlives its image, so the command still receives a bitmap argument and
    // answers with a status text instead of raising an error.
    ASSERT_EQ(script.Run("source:Delete()"), "");
    script.ClearTexts();
    ASSERT_EQ(script.Run("result = Descreen(source)"), "");
    EXPECT_EQ(script.Texts(), Texts{REFUSED_FORMAT_TEXT});
    EXPECT_FALSE(HasResult());
}

TEST_F(PluginHost, ArgumentsThatAreNoBitmapRaiseWithoutStatusText)
{
    // io.stdout is a userdata too, but of another type, so checking merely for userdata would let
    // it through.
    for (const char* call : {"Descreen(42)", "Descreen()", "Descreen({})", "Descreen(io.stdout)"})
    {
        SCOPED_TRACE(call);
        script.ClearTexts();
        EXPECT_NE(script.Run(call).find("bad argument"), std::string::npos);
        EXPECT_EQ(script.Texts(), Texts{});
    }
}

TEST_F(PluginHost, EngineRefusalIsFail)
{
    // No columns: the engine refuses the first strip.
    SettleLastPercentAtZero();
    EXPECT_EQ(Descreen(NewRecord(0, 10, 0, FORMAT_RGB)), Texts{"Descreen:FAIL"});
    EXPECT_FALSE(HasResult());
}

TEST_F(PluginHost, ResultsDoNotDependOnCallBack)
{
    BitmapData* source = NewRecord(16, 40, 16, FORMAT_GRAY);
    PaintScreenedPage(*source);
    script.SetObject("source", source);
    // One host has no CallBack at all, the other has one that raises an error; neither may stop
    // the command or change its result.
    const char* const callbacks[] = {"CallBack = nil", "function CallBack(text) error('host failure') end"};
    ASSERT_EQ(script.Run("reference = Descreen(source)"), "");
    for (const char* callback : callbacks)
    {
        SCOPED_TRACE(callback);
        ASSERT_EQ(script.Run(callback), "");
        // The locals a and b sit on the Lua stack beside the call and would show damage to it,
        // while select('#') counts the returned values, of which there must be exactly one.
        EXPECT_EQ(script.Run("local a, b = 'before', 'after'\n"
                             "local count = select('#', Descreen(source))\n"
                             "local result = Descreen(source)\n"
                             "assert(count == 1 and a == 'before' and b == 'after')\n"
                             "assert(result:IsEqual(reference) and result ~= reference)"),
                  "");
    }
}

// Leaves the new object on the stack as its only reference, so it can be collected as soon as the
// caller lets go of it.
int MakeUnheldSource(lua_State* L)
{
    BitmapData* record = NewRecord(31, 1000, 32, FORMAT_GRAY);
    PaintScreenedPage(*record);
    PushBitmapObject(L, record);
    return 1;
}

// Descreen(MakeUnheldSource()): nothing but the command holds the source,
// while CallBack collects garbage at every text.
TEST_F(PluginHost, SourceHeldByNothingElseSurvivesTheCommand)
{
    lua_register(script.L(), "MakeUnheldSource", MakeUnheldSource);
    SettleLastPercentAtZero();
    // Collects first, so that the image used for settling is not counted later. Then the finalizer
    // in the class's metatable is wrapped to count collected bitmaps, and each recorded text gets
    // the count at that moment appended.
    ASSERT_EQ(script.Run("collectgarbage('collect')\n"
                         "collected = 0\n"
                         "local meta = debug.getregistry().LBitmapData\n"
                         "local collect = meta.__gc\n"
                         "meta.__gc = function(object) collected = collected + 1 collect(object) end\n"
                         "local record = CallBack\n"
                         "function CallBack(text) collectgarbage('collect') record(text .. ' ' .. collected) end"),
              "");
    ASSERT_EQ(script.Run("result = Descreen(MakeUnheldSource())"), "");
    const Texts texts = script.Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "Descreen:%2 0");
    EXPECT_EQ(texts.back(), "Descreen:OK 0");
    EXPECT_TRUE(HasResult());
    // With the result dropped, the source and the result are both collected, hence 2.
    EXPECT_EQ(script.Run("result = nil collectgarbage('collect') assert(collected == 2, collected)"), "");
}

// A CallBack that deletes the source mid-command must not leave the engine
// reading freed pixels: the command stops at that progress point.
TEST_F(PluginHost, SourceDeletedByCallBackStopsTheCommand)
{
    lua_register(script.L(), "MakeUnheldSource", MakeUnheldSource);
    SettleLastPercentAtZero();
    // Deletes before recording, so the source is already gone when the 2 % text returns to the
    // command. CallBack runs once more for the failure text, and deleting again must do no harm.
    ASSERT_EQ(script.Run("source = MakeUnheldSource()\n"
                         "local record = CallBack\n"
                         "function CallBack(text) source:Delete() record(text) end"),
              "");
    ASSERT_EQ(script.Run("result = Descreen(source)"), "");
    const Texts texts = script.Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts.front(), "Descreen:%2");
    EXPECT_EQ(texts.back(), "Descreen:FAIL - Source image deleted");
    EXPECT_FALSE(HasResult());
}
}
