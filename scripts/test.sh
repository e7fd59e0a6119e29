#!/usr/bin/env bash
# Builds and runs the whole test suite twice, optimised and under
# AddressSanitizer and UndefinedBehaviorSanitizer; then the fuzz targets in a
# clang build, and the 32-bit Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc)

ctest --test-dir build/release --output-on-failure -j "$jobs"
# The Python package of the optimised build. pytest exits with 5 when it
# collected no test at all: the suite went missing, which is a failure too.
pytest_status=0
PYTHONPATH="$PWD/build/release/python" /usr/bin/python3 -m pytest -q -p no:cacheprovider python/tests || pytest_status=$?
if [ "$pytest_status" -eq 5 ]; then
  echo "test.sh: pytest found no tests in python/tests" >&2
fi
[ "$pytest_status" -eq 0 ] || exit "$pytest_status"
# The OCRmyPDF plug-in, run in the real ocrmypdf and Tesseract.
ZET_DESCREEN_PYTHONPATH="$PWD/build/release/python" DESCREEN_TOOL="$PWD/build/release/ImageEngine/Host/descreen" \
  /usr/bin/python3 -m pytest -q -rs -p no:cacheprovider tests/ocrmypdf
# The image quality harness on a tiny page (its metrics and generator too).
/usr/bin/python3 -m pytest -q -p no:cacheprovider tests/quality

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDESCREEN_SANITIZE=ON
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan --output-on-failure -j "$jobs"
scripts/fuzz.sh
scripts/test-windows.sh
