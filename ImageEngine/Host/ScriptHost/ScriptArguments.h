// Argument checks shared by the host's script functions. They raise Lua
// errors, so callers use them before any object with a destructor exists.
#ifndef HOST_SCRIPT_HOST_SCRIPT_ARGUMENTS_H
#define HOST_SCRIPT_HOST_SCRIPT_ARGUMENTS_H

#include "LBitmapData.h"

#include <lua.hpp>

#include <cstdint>

namespace host
{
const std::int64_t LARGEST_DPI = 1000000;

// A whole number within [smallest, largest], else an argument error naming what.
// 64-bit, because a 32-bit lua_Integer cannot hold the unsigned 32-bit range.
std::int64_t CheckWholeNumber(lua_State* L, int index, std::int64_t smallest, std::int64_t largest, const char* what);
// The same for the field of the table at index; absent gives fallback.
std::int64_t OptionalWholeField(lua_State* L, int index, const char* field, std::int64_t smallest,
                                std::int64_t largest, std::int64_t fallback);
// The record of an LBitmapData argument; an argument error when the image was deleted.
BitmapData* CheckBitmapRecord(lua_State* L, int index);
// The holder of an LBitmapData value at index, or null; never raises.
BitmapHolder* ToBitmapObject(lua_State* L, int index);
}

#endif
