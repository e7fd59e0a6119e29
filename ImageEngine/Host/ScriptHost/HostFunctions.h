// The host's script functions. Each raises a Lua error whose message says
// what went wrong; none leaves a partial output file.
//
//   LoadBitmap(path [, dpi | {page = n, dpi = d}]) -> bitmap, info
//       info = {format, pages, page, resolution_from_file, icc (string or nil)}
//   SaveBitmap(bitmap | {bitmap, ...}, path [, {quality, compression, icc, smallest}])
//   NewBitmap(width, height, format, dpi [, stride]) -> bitmap (zero-filled)
//   GetPixels(bitmap) -> string of height x stride bytes
//   SetPixels(bitmap, bytes)
//   RequestCancel() -> true when the cancel event was signalled
#ifndef HOST_SCRIPT_HOST_HOST_FUNCTIONS_H
#define HOST_SCRIPT_HOST_HOST_FUNCTIONS_H

#include <lua.hpp>

namespace host
{
void InstallHostFunctions(lua_State* L);

int LoadBitmapFunction(lua_State* L);
int SaveBitmapFunction(lua_State* L);
int NewBitmapFunction(lua_State* L);
int GetPixelsFunction(lua_State* L);
int SetPixelsFunction(lua_State* L);
int RequestCancelFunction(lua_State* L);
}

#endif
