#!/usr/bin/env bash
# Runs a command as a desktop user would meet it: its own virtual X server (Xvfb) with a window
# manager that has a system tray (IceWM), both stopped when the command ends.
#     tests/support/x_session.sh <command> [args...]
# The command's exit status is the script's; a missing Xvfb or IceWM is a failure, not a skip.
set -euo pipefail

for tool in Xvfb icewm xprop; do
  command -v "$tool" >/dev/null || { echo "x_session: $tool is not installed (scripts/install-deps.sh)" >&2; exit 2; }
done

work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to the pipe once it accepts clients.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
if ! read -r display <"$work/display"; then
  echo "x_session: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 2
fi
export DISPLAY=":$display"

# Font settings as an LCD desktop publishes them (sub-pixel order, light hinting): what Qt reads
# from the X resources when it decides how to draw text.
xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER \
  "$(printf 'Xft.antialias:\t1\nXft.hinting:\t1\nXft.hintstyle:\thintslight\nXft.rgba:\trgb\nXft.lcdfilter:\tlcddefault\nXft.dpi:\t96\n')"

# IceWM keeps its settings under $HOME: give it a throw-away one.
mkdir -p "$work/home"
HOME="$work/home" icewm >"$work/icewm.log" 2>&1 &
wm_pid=$!

# The command waits for the tray itself (it appears a moment after IceWM starts).
export QT_QPA_PLATFORM=xcb
status=0
"$@" || status=$?
exit "$status"
