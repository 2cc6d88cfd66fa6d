#!/usr/bin/env bash
# Installs what is missing, builds the "dev" preset and runs every test, then cross-builds the
# Windows layer (the "windows-pieces" preset) and runs its tests under Wine.
# With --asan first: the same suite built with AddressSanitizer and UBSan (the "asan" preset),
# built at the lowest priority because it costs several times the compile time of "dev".
set -euo pipefail
cd "$(dirname "$0")/.."
preset=dev
build=(cmake --build --preset dev)
if [[ "${1:-}" == --asan ]]; then
  shift
  preset=asan
  build=(nice -n 19 cmake --build --preset asan)
fi
bash scripts/install-deps.sh
bash scripts/check-format.sh
bash scripts/check-loopback-settings.sh
cmake --preset "$preset" >/dev/null
"${build[@]}"
ctest --preset "$preset" -j "$(nproc)" "$@"
if [[ "$preset" == dev ]]; then
  bash scripts/test-windows-pieces.sh
fi
