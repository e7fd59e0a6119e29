// The script host in this process: its script functions, the default
// CallBack, plug-in loading, the cancel event and interrupts.
#include "DefaultCallBack.h"
#include "HostError.h"
#include "HostTestSupport.h"
#include "ImageFile.h"
#include "Interrupts.h"
#include "ProcessCancelEvent.h"
#include "ScriptHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <semaphore.h>

using ::testing::HasSubstr;

namespace
{
// A host with the plug-in loaded; Run returns the global `result` of a chunk.
class ScriptHostTest : public ::testing::Test
{
protected:
    // A plug-in that does not load throws here, and GoogleTest then reports the failure without
    // running the test body.
    ScriptHostTest() : m_host("imageeng") { m_host.LoadPlugin(ZET_DESCREEN_PLUGIN_FILE); }

    // The folder's path is pushed first and passed as the chunk's single argument. An unexpected
    // status is recorded but does not stop the function, so `result` is read after failed chunks
    // too and shows how far the script got.
    std::string Run(const std::string& code, int expected_status = 0)
    {
        lua_State* L = m_host.State();
        lua_pushstring(L, m_folder.Path().c_str());
        EXPECT_EQ(m_host.RunChunk(code, "=test", 1), expected_status) << code;
        lua_getglobal(L, "result");
        // lua_tostring gives null for nil or a table, hence the fallback text. The string is
        // copied before the pop because the pointer belongs to the Lua value.
        const std::string result = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no result)";
        lua_pop(L, 1);
        return result;
    }

    host::ScriptHost m_host;
    hosttest::TemporaryFolder m_folder;
};

// One script body with a part of the text it must produce, be it a returned value or an error
// message.
struct ScriptCase
{
    // Becomes the end of the GoogleTest name, so it must be unique and made of letters and digits.
    const char* name;
    const char* code; // gets the temporary folder as "..."
    const char* expected;
};

// Adds the parameter to the plain fixture, which TEST_F tests use without one.
class HostFunctions : public ScriptHostTest, public ::testing::WithParamInterface<ScriptCase>
{
};

TEST_P(HostFunctions, GiveTheirResultsOrClearErrors)
{
    // The body runs as a function inside pcall, so it can `return` its value, and an error becomes
    // text while the chunk itself still ends with status 0. `folder` reaches the body as an
    // upvalue. The `and`/`or` choice holds even for a nil or false value, since tostring makes it
    // a non-empty string first.
    const std::string code = std::string("local folder = ...\n"
                                         "local ok, value = pcall(function()\n") +
                             GetParam().code +
                             "\nend)\n"
                             "result = ok and tostring(value) or 'error: ' .. tostring(value)";
    EXPECT_THAT(Run(code), HasSubstr(GetParam().expected));
}

// Several expectations follow from rows padded to multiples of 4 bytes. Five RGB pixels take 15
// bytes, so the stride is 16 and three rows make 48; ten one-bit pixels take 2 bytes, so the
// stride is 4. In SetPixelsThenGetColor the second row starts at byte 5, which holds 3, and the
// pixel at (1, 1) is the 4 after it. PageZero names a file that does not exist, yet expects the
// option's error, so options must be checked before the file is opened.
const ScriptCase SCRIPT_CASES[] = {
    {"NewBitmapRgb",
     "local b = NewBitmap(5, 3, 3, 300) "
     "return table.concat({b:Width(), b:Height(), b:Stride(), b:Padding(), b:Bpp(), b:Resolution(), #GetPixels(b), "
     "tostring(b:IsRGB())}, ',')",
     "5,3,16,2,24,300,48,true"},
    {"NewBitmapGivenStride", "local b = NewBitmap(6, 2, 5, 200, 12) return b:Stride() .. ',' .. #GetPixels(b)",
     "12,24"},
    {"NewBitmapBlackAndWhite", "local b = NewBitmap(10, 2, 6, 300) return b:Stride() .. ',' .. tostring(b:IsBW())",
     "4,true"},
    {"NewBitmapIsZeroFilled", "return GetPixels(NewBitmap(3, 2, 8, 300)) == string.rep('\\0', 8)", "true"},
    {"SetPixelsThenGetColor",
     "local b = NewBitmap(2, 2, 5, 300) SetPixels(b, '\\1\\2\\0\\0\\3\\4\\0\\0') "
     "return b:GetColor(1, 1)[1] .. ',' .. GetPixels(b):byte(5)",
     "4,3"},
    {"SaveAndLoadKeepPixelsAndResolution",
     "local b = NewBitmap(8, 5, 3, 600) SetPixels(b, string.rep('\\9\\200\\31\\77', 30)) "
     "SaveBitmap(b, folder .. '/b.png') local c, info = LoadBitmap(folder .. '/b.png') "
     "return table.concat({tostring(c:IsEqual(b)), info.format, info.pages, info.page, "
     "tostring(info.resolution_from_file), tostring(info.icc)}, ',')",
     "true,PNG,1,1,true,nil"},
    {"LoadWithAGivenResolution",
     "SaveBitmap(NewBitmap(4, 4, 5, 600), folder .. '/g.tif') return LoadBitmap(folder .. '/g.tif', 150):Resolution()",
     "150"},
    {"SaveSeveralPagesAndLoadOne",
     "SaveBitmap({NewBitmap(4, 4, 5, 600), NewBitmap(9, 2, 3, 72)}, folder .. '/p.tif') "
     "local b, info = LoadBitmap(folder .. '/p.tif', {page = 2}) "
     "return b:Width() .. ',' .. b:Resolution() .. ',' .. info.pages .. ',' .. info.page",
     "9,72,2,2"},
    {"IccOptionIsWritten",
     "local b = NewBitmap(4, 4, 3, 300) local profile = string.rep('x', 10) "
     "local ok = pcall(SaveBitmap, b, folder .. '/i.jpg', {icc = profile, quality = 80}) "
     "local _, info = LoadBitmap(folder .. '/i.jpg') return tostring(ok) .. ',' .. tostring(info.icc == profile)",
     "true,true"},
    {"FormatRefused", "NewBitmap(5, 3, 4, 300)", "format must be 3 (RGB), 5 (grey), 6 (black and white) or 8"},
    {"NegativeWidth", "NewBitmap(-1, 3, 3, 300)", "width must be a whole number"},
    {"FractionalHeight", "NewBitmap(5, 2.5, 3, 300)", "height must be a whole number"},
    {"StrideTooShort", "NewBitmap(5, 3, 3, 300, 10)", "shorter than a row of 15 bytes"},
    {"TooLarge", "NewBitmap(100000, 100000, 3, 300)", "too large"},
    {"ZeroDpi", "NewBitmap(5, 3, 3, 0)", "dpi must be a whole number"},
    {"SetPixelsWrongLength", "SetPixels(NewBitmap(2, 2, 5, 300), 'abc')", "3 bytes given"},
    {"DeletedImage", "local b = NewBitmap(2, 2, 5, 300) b:Delete() GetPixels(b)", "the image was deleted"},
    {"NotABitmap", "GetPixels('pixels')", "bad argument #1 to 'GetPixels' (userdata expected"},
    {"MissingFile", "LoadBitmap(folder .. '/absent.png')", "No such file or directory"},
    {"PageZero", "LoadBitmap(folder .. '/x.tif', {page = 0})", "option 'page' must be a whole number from 1"},
    {"UnknownExtension", "SaveBitmap(NewBitmap(2, 2, 5, 300), folder .. '/x.bmp')", ".tif, .tiff, .png, .jpg"},
    {"EmptyPageTable", "SaveBitmap({}, folder .. '/x.tif')", "holds no bitmap"},
    {"PageTableWithAString", "SaveBitmap({NewBitmap(2, 2, 5, 300), 'x'}, folder .. '/x.tif')",
     "page 2 is not an LBitmapData"},
    {"QualityOutOfRange", "SaveBitmap(NewBitmap(2, 2, 5, 300), folder .. '/x.jpg', {quality = 0})",
     "option 'quality' must be a whole number from 1 to 100"},
    {"UnknownCompression", "SaveBitmap(NewBitmap(2, 2, 5, 300), folder .. '/x.tif', {compression = 'zip'})",
     "option 'compression' must be"},
    {"IndexedToJpeg", "SaveBitmap(NewBitmap(2, 2, 8, 300), folder .. '/x.jpg')", "grey or RGB images only"},
};

INSTANTIATE_TEST_SUITE_P(All, HostFunctions, ::testing::ValuesIn(SCRIPT_CASES),
                         [](const ::testing::TestParamInfo<ScriptCase>& info) { return info.param.name; });

TEST_F(ScriptHostTest, ACallBackThatRequestsCancelStopsDescreen)
{
    // The plain-text flag of `find` matters because % is special in Lua patterns. `requested`
    // keeps the second Descreen from being cancelled by the same callback, and `cancel_status` is
    // taken before that run adds its own statuses.
    const std::string outcome = Run(R"lua(
        local statuses = {}
        local requested = false
        function CallBack(text)
          statuses[#statuses + 1] = text
          if text:find(':%', 1, true) and not requested then requested = RequestCancel() end
        end
        local image = NewBitmap(64, 1000, 5, 300)
        local cancelled = Descreen(image)
        local cancel_status = statuses[#statuses]
        -- The event was reset: the next command runs to its end.
        local again = Descreen(image)
        result = table.concat({tostring(cancelled), cancel_status, tostring(again ~= nil), statuses[#statuses]}, ',')
    )lua");
    // The cancelled call returns nil and reports FALSE last; the second returns an image and ends
    // with OK.
    EXPECT_EQ(outcome, "nil,Descreen:FALSE,true,Descreen:OK");
}

TEST_F(ScriptHostTest, ScriptsGetTheirArgumentsAsTheStandaloneInterpreterGivesThem)
{
    const std::string script = m_folder.File("arguments.lua");
    // `arg[0]` is the script's path and the arguments follow from index 1. They also arrive as
    // `...`, which expands at the end of the table, so the expected text holds them twice with
    // their count of 2 between.
    hosttest::WriteFileText(script, "result = table.concat({arg[0], arg[1], arg[2], select('#', ...), ...}, ',')");
    EXPECT_EQ(m_host.RunFile(script, {"one", "-x"}), 0);
    lua_getglobal(m_host.State(), "result");
    EXPECT_EQ(std::string(lua_tostring(m_host.State(), -1)), script + ",one,-x,2,one,-x");
    lua_pop(m_host.State(), 1);
    // A script that cannot be opened gives a status, not an exception.
    EXPECT_EQ(m_host.RunFile(m_folder.File("absent.lua"), {}), host::FAILURE_EXIT_STATUS);
}

TEST_F(ScriptHostTest, AnErrorEndsTheScriptWithStatusOne)
{
    // The global set before the error survives it, while the assignment after it must not run.
    EXPECT_EQ(Run("result = 'before' error('stop here') result = 'after'", host::FAILURE_EXIT_STATUS), "before");
}

// std::raise returns only after the signal handler has run, so the interrupt is already noted when
// control goes back to Lua. Without the host's handler SIGINT would end the test process.
int RaiseInterrupt(lua_State*)
{
    std::raise(SIGINT);
    return 0;
}

TEST_F(ScriptHostTest, AnInterruptStopsTheScriptEvenInsideProtectedCalls)
{
    lua_register(m_host.State(), "Interrupt", RaiseInterrupt);
    // An ordinary error would be swallowed by pcall and leave 'caught' or 'ran on'. Finding
    // 'started' shows that nothing after the protected call was executed.
    EXPECT_EQ(Run("result = 'started' pcall(Interrupt) result = 'caught' for i = 1, 10 do result = 'ran on' end",
                  host::INTERRUPTED_EXIT_STATUS),
              "started");
}

TEST_F(ScriptHostTest, AnInterruptDuringDescreenCancelsItThenStopsTheScript)
{
    lua_register(m_host.State(), "Interrupt", RaiseInterrupt);
    // The interrupt comes from within the callback, while Descreen is still working. `result`
    // collects the statuses as they arrive, so it also shows whether the script continued after
    // Descreen returned.
    const std::string outcome = Run(R"lua(
        function CallBack(text)
          result = (result or '') .. text .. ';'
          if text == 'Descreen:%4' then Interrupt() end
        end
        local image = NewBitmap(16, 1000, 5, 300)
        local output = Descreen(image)
        result = result .. 'went on'
    )lua",
                                    host::INTERRUPTED_EXIT_STATUS);
    // FALSE must follow 4% directly, with no further progress between, and 'went on' must be
    // missing. Only the end is compared, as earlier progress lines may come before it.
    EXPECT_THAT(outcome, ::testing::EndsWith("Descreen:%4;Descreen:FALSE;"));
}

TEST(ScriptHostCancelEvent, ExistsWhileAHostLivesAndIsRemovedAfter)
{
    // POSIX semaphore names start with a slash, which the event's name lacks.
    const std::string name = std::string("/") + host::ProcessCancelEventName();
    {
        // The inner scope destroys the host before the last check.
        host::ScriptHost engine("imageeng");
        // Without O_CREAT, sem_open finds only an existing semaphore, so the test cannot create
        // the event it looks for.
        sem_t* event = sem_open(name.c_str(), 0);
        ASSERT_NE(event, SEM_FAILED);
        // Closes this handle only; the name stays until it is unlinked.
        sem_close(event);
    }
    EXPECT_EQ(sem_open(name.c_str(), 0), SEM_FAILED);
}

TEST(ScriptHostPlugins, LoadFailuresAreClearErrors)
{
    hosttest::TemporaryFolder folder;
    hosttest::WriteFileText(folder.File("text.so"), "not a library");
    host::ScriptHost engine("imageeng");
    // A missing file, a file that is no library, and a library without the entry point. One host
    // takes all three, so a refused plug-in must leave it able to try the next.
    const struct
    {
        std::string path;
        const char* expected;
    } cases[] = {{folder.File("absent.so"), "cannot load the plug-in"},
                 {folder.File("text.so"), "cannot load the plug-in"},
                 {NOT_A_PLUGIN_FILE, "it has no register_in_engine entry"}};
    for (const auto& refused : cases)
    {
        SCOPED_TRACE(refused.path);
        try
        {
            engine.LoadPlugin(refused.path);
            // Reached only if LoadPlugin did not throw.
            ADD_FAILURE() << "loaded";
        }
        catch (const host::HostError& error)
        {
            EXPECT_THAT(error.what(), HasSubstr(refused.expected));
            EXPECT_THAT(error.what(), HasSubstr(refused.path));
        }
    }
}

// `texts` go through one display in turn, because what an outcome prints depends on the progress
// shown before it.
struct StatusCase
{
    bool terminal;
    std::vector<std::string> texts;
    std::string label;
    std::string expected;
};

TEST(DefaultCallBack, ShowsProgressAndOutcomes)
{
    // On a terminal a progress line is redrawn in place: \r returns to its start, \033[K clears
    // the rest, and no newline follows. The bar is 30 characters wide, so 50% gives 15 marks and
    // 10% gives 3. An outcome after progress therefore starts with a newline, while one with no
    // progress before it does not. Off a terminal each status is a line of its own.
    const StatusCase cases[] = {
        {false, {"Descreen:%42", "Descreen:OK"}, "", "Descreen: 42%\nDescreen: done\n"},
        {false, {"Descreen:FAIL - Only RGB or Gray images supported."}, "[1/2] a.tif",
         "[1/2] a.tif Descreen: failed - Only RGB or Gray images supported.\n"},
        {false, {"Descreen:FAIL", "Descreen:FALSE"}, "", "Descreen: failed\nDescreen: cancelled\n"},
        {false, {"Error in function GetColor - No image"}, "", "Error in function GetColor - No image\n"},
        {true, {"Descreen:%50"}, "", "\rDescreen [###############...............] 50%\033[K"},
        {true, {"Descreen:%10", "Descreen:OK"}, "x",
         "\rx Descreen [###...........................] 10%\033[K\nx Descreen: done\n"},
        {true, {"Descreen:FALSE"}, "", "Descreen: cancelled\n"},
    };
    for (const StatusCase& status : cases)
    {
        SCOPED_TRACE(status.expected);
        // A new display for each case, so that an unfinished progress line does not carry over
        // into the next.
        host::StatusDisplay display(status.terminal);
        std::string output;
        for (const std::string& text : status.texts)
            output += display.Render(text, status.label);
        EXPECT_EQ(output, status.expected);
    }
}
}
