/*
 * Instantiates the command template with CImageDescreen as its engine.
 */
#include "DescreenCommand.h"

#include "ImageDescreen.h"

int Descreen(lua_State* L)
{
    return DescreenWithEngine<CImageDescreen>(L);
}
