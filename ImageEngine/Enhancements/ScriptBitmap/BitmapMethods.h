// The LBitmapData method set and its metamethods, as name-to-function tables
// for a host that builds the class's metatable itself.
#ifndef SCRIPT_BITMAP_BITMAP_METHODS_H
#define SCRIPT_BITMAP_BITMAP_METHODS_H

#include <lua.hpp>

// Width, Height, Padding, Stride, Bpp, Resolution, Delete, IsEqual, IsRGB,
// IsGray, IsIndexed, IsBW, GetColor; closed by a null entry.
extern const luaL_Reg LBitmapDataMethods[];
// __gc and __tostring; closed by a null entry.
extern const luaL_Reg LBitmapDataMetamethods[];

#endif
