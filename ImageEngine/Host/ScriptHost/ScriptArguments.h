// Argument checks shared by the host's script functions. They raise Lua
// errors, so callers use them before any object with a destructor exists.
#ifndef HOST_SCRIPT_HOST_SCRIPT_ARGUMENTS_H
#define HOST_SCRIPT_HOST_SCRIPT_ARGUMENTS_H

#include "LBitmapData.h"

#include <lua.hpp>

namespace host
{
const lua_Integer LARGEST_DPI = 1000000;

// A whole number within [smallest, largest], else an argument error naming what.
lua_Integer CheckWholeNumber(lua_State* L, int index, lua_Integer smallest, lua_Integer largest, const char* what);
// The same for the field of the table at index; absent gives fallback.
lua_Integer OptionalWholeField(lua_State* L, int index, const char* field, lua_Integer smallest,
                               lua_Integer largest, lua_Integer fallback);
// The record of an LBitmapData argument; an argument error when the image was deleted.
BitmapData* CheckBitmapRecord(lua_State* L, int index);
// The holder of an LBitmapData value at index, or null; never raises.
BitmapHolder* ToBitmapObject(lua_State* L, int index);
}

#endif
