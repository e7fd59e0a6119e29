#!/usr/bin/env bash
# The soak runs at full size: one descreen run over 10 000 small files
# (eight at once) and one imageeng script of 10 000 Descreen calls, every
# tenth cancelled. The test command runs the same tests with 1 000 files and
# 300 calls. Prints the peak resident memory and the open files it measured.
# The script takes about seven minutes, nearly all of it the 40 ms each
# call's cancel poll may wait.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build/release}
cmake --build "$build_dir" --target robustness_soak descreen imageeng zet_Descreen
SOAK_FILES=${SOAK_FILES:-10000} SOAK_CALLS=${SOAK_CALLS:-10000} \
  "$build_dir/tests/robustness/robustness_soak"
