/*
 * Ties a bitmap record's lifetime to a Lua userdata: the holder is constructed inside the block
 * that Lua allocates, and its destructor deletes the record. A holder may be empty, so its record
 * can be null.
 */
#include "LBitmapData.h"

#include <new>

namespace
{
const char* const CLASS_NAME = "LBitmapData";
}

BitmapHolder::~BitmapHolder()
{
    delete record;
}

BitmapHolder* CheckBitmapObject(lua_State* L, int index)
{
    luaL_checktype(L, index, LUA_TUSERDATA);
    return static_cast<BitmapHolder*>(luaL_checkudata(L, index, CLASS_NAME));
}

BitmapHolder* FetchBitmapObject(lua_State* L, int index)
{
    if (!lua_isuserdata(L, index))
        luaL_typerror(L, index, CLASS_NAME);
    return static_cast<BitmapHolder*>(lua_touserdata(L, index));
}

BitmapHolder* PushBitmapObject(lua_State* L, BitmapData* record)
{
    if (record == nullptr)
        return nullptr;
    BitmapHolder* holder = PushEmptyBitmapObject(L);
    // Ownership passes only here; an error raised while the object was being created leaves the
    // record with the caller.
    holder->record = record;
    return holder;
}

BitmapHolder* PushEmptyBitmapObject(lua_State* L)
{
    BitmapHolder* holder = new (lua_newuserdata(L, sizeof(BitmapHolder))) BitmapHolder(nullptr);
    luaL_getmetatable(L, CLASS_NAME);
    lua_setmetatable(L, -2);
    return holder;
}

int PixelFormatOf(const BitmapHolder* holder)
{
    return holder->record == nullptr ? -1 : holder->record->pixel_format;
}
