// LBitmapData: the script objects through which host scripts see a bitmap.
// An object is a full userdata holding one BitmapHolder and carrying the
// registry metatable "LBitmapData".
#ifndef SCRIPT_BITMAP_LBITMAP_DATA_H
#define SCRIPT_BITMAP_LBITMAP_DATA_H

#include "BitmapData.h"

#include <lua.hpp>

struct BitmapHolder
{
    BitmapData* record;

    explicit BitmapHolder(BitmapData* owned) : record(owned) {}
    ~BitmapHolder();
    BitmapHolder(const BitmapHolder&) = delete;
    BitmapHolder& operator=(const BitmapHolder&) = delete;
};

// Full check: a userdata with the "LBitmapData" metatable, else a Lua argument error.
BitmapHolder* CheckBitmapObject(lua_State* L, int index);
// Light check: any userdata, else a Lua type error naming "LBitmapData".
BitmapHolder* FetchBitmapObject(lua_State* L, int index);
// Wraps an owned record in a new object on top of the stack; a null record
// pushes nothing. The object owns the record from then on: a record made with
// new BitmapData, its pixels a block of platform::AllocateGlobalBlock.
BitmapHolder* PushBitmapObject(lua_State* L, BitmapData* record);
// A new object without image on top of the stack, to be given one later.
// It may raise a memory error of the interpreter; nothing is owned yet then.
BitmapHolder* PushEmptyBitmapObject(lua_State* L);
// -1 for an object whose image was deleted, else its pixel format code.
int PixelFormatOf(const BitmapHolder* holder);

// What a host calls once per state: registers the metatable "LBitmapData"
// with the thirteen methods behind __index, __gc and __tostring.
void InstallBitmapClass(lua_State* L);

#endif
