// The line kernel for any processor, with the compiler's own choice of
// vector instructions for the build's baseline.
#define FAST_LINE_VARIANT fast_line_portable
#include "FastLineKernel.inl"
