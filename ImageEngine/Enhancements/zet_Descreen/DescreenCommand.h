// The script function Descreen(bitmap): filters a copy of an RGB or grey
// bitmap and returns it as a new LBitmapData object, or nothing. Every
// outcome reaches the host as one status text; the command raises only the
// argument errors of the object check.
//
// Debian's Lua unwinds errors with longjmp, past C++ destructors: the engine
// lives only inside FilterWithEngine, where nothing but status sends (which
// never raise) touches the interpreter, and no C++ exception leaves it.
#ifndef ZET_DESCREEN_DESCREEN_COMMAND_H
#define ZET_DESCREEN_DESCREEN_COMMAND_H

#include "FilterCopy.h"
#include "LBitmapData.h"
#include "StatusChannel.h"
#include "StripSchedule.h"

const char* const DESCREEN_COMMAND_NAME = "Descreen";

// A CallBack may delete the source image through its object; the strips stop
// at that progress point instead of reading freed pixels. The result object
// is on the stack meanwhile, where the debug library can reach it too: a
// deleted copy stops the strips as well, before the engine writes into it.
template <class Engine>
StripOutcome FilterWithEngine(lua_State* L, const BitmapHolder* holder, const BitmapHolder* result)
{
    const BitmapData& source = *holder->record;
    BitmapData* const copy = result->record;
    Engine engine;
    engine.Create(source.resolution, source.Padding());
    return FilterStrips(engine, source, *copy, [L, holder, result, copy](int percent) {
        return SendProgress(L, DESCREEN_COMMAND_NAME, percent) && holder->record != nullptr &&
               result->record == copy;
    });
}

template <class Engine>
int DescreenWithEngine(lua_State* L)
{
    // The argument stays on the stack until the command returns: CallBack
    // runs script code that may collect garbage while the strips still read
    // a source that nothing else may hold.
    const BitmapHolder* holder = CheckBitmapObject(L, -1);
    const int format = PixelFormatOf(holder);
    if (format != FORMAT_RGB && format != FORMAT_GRAY)
    {
        SendFailMessage(L, DESCREEN_COMMAND_NAME, "Only RGB or Gray images supported.");
        return 0;
    }
    const BitmapData& source = *holder->record;
    if (!FitsEngineRowLayout(source))
    {
        SendFailMessage(L, DESCREEN_COMMAND_NAME, "Unsupported row layout");
        return 0;
    }
    // The result object comes first: a memory error of the interpreter while
    // it is made leaves nothing behind, and as it owns the copy from the
    // start, the collector releases the copy after any later raise too.
    BitmapHolder* result = PushEmptyBitmapObject(L);
    result->record = MakeFilterCopy(source);
    if (result->record == nullptr)
    {
        SendFailMessage(L, DESCREEN_COMMAND_NAME, "Memory full");
        return 0;
    }
    BitmapData* const copy = result->record;
    const StripOutcome outcome = FilterWithEngine<Engine>(L, holder, result);
    if (outcome == StripOutcome::Completed)
    {
        SendOK(L, DESCREEN_COMMAND_NAME);
        return 1;
    }
    const bool result_deleted = result->record != copy;
    if (!result_deleted)
    {
        delete copy;
        result->record = nullptr;
    }
    if (holder->record == nullptr)
        SendFailMessage(L, DESCREEN_COMMAND_NAME, "Source image deleted");
    else if (result_deleted)
        SendFailMessage(L, DESCREEN_COMMAND_NAME, "Result image deleted");
    else if (outcome == StripOutcome::Cancelled)
        SendFalse(L, DESCREEN_COMMAND_NAME);
    else if (outcome == StripOutcome::EngineFailed)
        SendFail(L, DESCREEN_COMMAND_NAME);
    else
        SendFailMessage(L, DESCREEN_COMMAND_NAME, "Memory full");
    return 0;
}

// The command as the plug-in registers it, driving CImageDescreen.
int Descreen(lua_State* L);

#endif
