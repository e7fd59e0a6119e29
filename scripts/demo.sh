#!/usr/bin/env bash
# Installs and builds what is needed, then descreens the built-in test page
# into the folder given (demo-out by default).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build/release/ImageEngine/Host/descreen --demo "${1:-demo-out}"
