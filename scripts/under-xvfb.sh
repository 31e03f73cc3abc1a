#!/usr/bin/env bash
# Runs a command on a private Xvfb display (the real X11 platform of Qt), and
# ends that display afterwards: scripts/under-xvfb.sh COMMAND [ARGS...].
set -euo pipefail

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done
DISPLAY=$display QT_QPA_PLATFORM=xcb "$@"
