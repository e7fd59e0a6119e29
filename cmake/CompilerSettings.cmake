# Warnings are errors everywhere; floating-point expressions are never fused,
# so the colour conversions give the same bytes at every optimisation level.
add_compile_options(-Wall -Wextra -Werror -ffp-contract=off)

if(DESCREEN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# Fuzz builds instrument every library for coverage; only the fuzz targets
# link libFuzzer's driver.
if(DESCREEN_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# 32-bit x86 would otherwise compute float and double in the x87 unit's wider
# registers, and round them differently from the 64-bit builds: SSE2 gives
# every build the same results, bit for bit.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
  add_compile_options(-msse2 -mfpmath=sse)
endif()
