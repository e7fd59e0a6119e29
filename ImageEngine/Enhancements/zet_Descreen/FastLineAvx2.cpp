// The line kernel for processors with AVX2; this file alone is compiled with
// -mavx2, and it runs only where the processor reports AVX2.
#define FAST_LINE_VARIANT fast_line_avx2
#include "FastLineKernel.inl"
