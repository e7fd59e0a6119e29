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
