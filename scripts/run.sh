#!/usr/bin/env bash
# Installs what is missing, builds the client and opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset dev >/dev/null
# The client and its helper library (firewall rules and the job keeper, lib_win/ beside the program).
cmake --build --preset dev --target kelvo-vpn kelvovpn
cd build/dev/bin
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No desktop display found: starting the window on a virtual X server (nothing will be visible)." >&2
  exec xvfb-run -a ./kelvo-vpn "$@"
fi
exec ./kelvo-vpn "$@"
