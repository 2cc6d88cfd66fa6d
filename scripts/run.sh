#!/usr/bin/env bash
# Installs what is missing, builds the client and opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset dev >/dev/null

# --demo: the client against the devkit's service and proxy stand-ins (build/dev/devkit/), with a demo
# subscription of made-up servers; its own data folder, never the user's store. The key to paste is
# printed when it starts; closing the window ends the demo and its service.
if [ "${1:-}" = "--demo" ]; then
  shift
  cmake --build --preset dev --target kelvo-vpn-demo
  cd build/dev/bin
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No desktop display found: starting the window on a virtual X server (nothing will be visible)." >&2
    exec xvfb-run -a ./kelvo-vpn-demo "$@"
  fi
  exec ./kelvo-vpn-demo "$@"
fi

# The client and its helper library (firewall rules and the job keeper, lib_win/ beside the program).
cmake --build --preset dev --target kelvo-vpn kelvovpn
cd build/dev/bin

# The proxy programs: real xray and sing-box, never the devkit's stand-ins. The client looks in
# lib_win/ beside itself (build/dev/bin/lib_win/), then on PATH; kelvo-settings.json may name others.
find_program() {
  if [ -x "lib_win/$1" ]; then echo "lib_win/$1"; else command -v "$1" || true; fi
}
xray_path=$(find_program xray)
sing_box_path=$(find_program sing-box)
if [ -z "$xray_path" ] || [ -z "$sing_box_path" ]; then
  echo "Connecting needs xray and sing-box; missing:${xray_path:+}${xray_path:- xray}${sing_box_path:+}${sing_box_path:- sing-box}." >&2
  echo "Put them in $(pwd)/lib_win/ (or on PATH). The window opens anyway; connecting will fail." >&2
elif [ "$(uname -s)" = Linux ] && command -v getcap >/dev/null \
    && ! getcap "$(readlink -f "$sing_box_path")" | grep -q cap_net_admin; then
  echo "sing-box needs the right to create its virtual adapter; once, run:" >&2
  echo "  sudo setcap cap_net_admin,cap_net_bind_service,cap_net_raw+ep $(readlink -f "$sing_box_path")" >&2
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No desktop display found: starting the window on a virtual X server (nothing will be visible)." >&2
  exec xvfb-run -a ./kelvo-vpn "$@"
fi
exec ./kelvo-vpn "$@"
