// The engine driven directly with the Descreen command's strip schedule: the
// reference that the programs' output must equal.
#ifndef TESTS_HOST_DIRECT_DESCREEN_H
#define TESTS_HOST_DIRECT_DESCREEN_H

#include "BitmapData.h"

#include <vector>

namespace hosttest
{
// height x stride bytes: the filtered rows, with the source's row padding.
std::vector<unsigned char> DescreenDirectly(const BitmapData& source);
}

#endif
