#!/usr/bin/env bash
# Builds and runs the whole test suite twice, optimised and under
# AddressSanitizer and UndefinedBehaviorSanitizer; then the fuzz targets in a
# clang build, and the 32-bit Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc)

ctest --test-dir build/release --output-on-failure -j "$jobs"
# The image quality harness on a tiny page (its metrics and generator too).
/usr/bin/python3 -m pytest -q -p no:cacheprovider tests/quality

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDESCREEN_SANITIZE=ON
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan --output-on-failure -j "$jobs"
scripts/fuzz.sh
scripts/test-windows.sh
