// Script functions of the descreen tool's demo:
//   DrawDemoPage("colour" | "grey") -> bitmap, details
//       details = {{x =, y =, width =, height =}, ...}: parts worth enlarging
//   ComparisonPicture(before, after [, details [, before label, after label]]) -> bitmap
//   DescreenAdaptive(bitmap) -> bitmap: the adaptive method on all cores
#ifndef HOST_DESCREEN_DEMO_FUNCTIONS_H
#define HOST_DESCREEN_DEMO_FUNCTIONS_H

#include <lua.hpp>

namespace descreen
{
void InstallDemoFunctions(lua_State* L);
}

#endif
