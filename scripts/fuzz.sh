#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build/fuzz (or $FUZZ_BUILD_DIR) and runs each
# over its corpus for a bounded number of inputs through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${FUZZ_BUILD_DIR:-build/fuzz}
jobs=$(nproc)

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDESCREEN_FUZZ=ON -DDESCREEN_BUILD_TESTS=OFF -DDESCREEN_BUILD_BENCHMARKS=OFF
cmake --build "$build_dir" --target fuzzers -j "$jobs"
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
