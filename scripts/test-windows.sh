#!/usr/bin/env bash
# Cross-builds the 32-bit Windows tree in build/windows and runs its tests
# under Wine, headless, in the Wine prefix build/windows-wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/setup-windows.sh

jobs=$(nproc)
export WINEPREFIX=$root/build/windows-wine
export WINEDEBUG=-all
export WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=
unset DISPLAY WAYLAND_DISPLAY

# One persistent server for every Wine process of the run. Without it each
# test would start a server of its own and wait for it to exit; its output
# is detached so that nothing holds the build's or ctest's pipes open.
mkdir -p "$WINEPREFIX"
# A server left over from an earlier run of this prefix is replaced.
wineserver -k > /dev/null 2>&1 || true
wineserver -w
wineserver -p < /dev/null > /dev/null 2>&1
trap 'wineserver -k > /dev/null 2>&1 || true' EXIT
# The first process of a session starts Wine's own services, which live as
# long as the server; started here, they hold no pipe of the build or of
# ctest, which would otherwise wait for them to end.
if [ -f "$WINEPREFIX/system.reg" ]; then
  wine wineboot < /dev/null > /dev/null 2>&1
else
  wine wineboot --init < /dev/null > /dev/null 2>&1
fi

# With the POSIX build of scripts/setup.sh at hand, the Windows descreen tool
# is compared with it on the sample scans.
posix_tool=$root/build/release/ImageEngine/Host/descreen
[ -x "$posix_tool" ] || posix_tool=
cmake -S . -B build/windows -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-mingw.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DDESCREEN_BUILD_BENCHMARKS=OFF \
  -DDESCREEN_WINE_PREFIX="$WINEPREFIX" -DDESCREEN_POSIX_TOOL="$posix_tool"
cmake --build build/windows -j "$jobs"
# Wine 8 now and then kills a process at its very end, after its tests have
# passed: GoogleTest on Windows watches the test's thread with a thread of its
# own, and that waiting thread faults while Wine ends the process (about one
# in a few hundred processes). A failing test is therefore run up to three
# times, so only a failure that comes back counts.
ctest --test-dir build/windows --output-on-failure --timeout 300 --repeat until-pass:3 -j "$jobs"
