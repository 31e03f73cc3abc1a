#!/usr/bin/env bash
# Remakes the README's pictures of the wizard (docs/screenshots/) by walking it
# on the committed test images under Xvfb: scripts/readme-screenshots.sh [BUILD_DIR].
set -euo pipefail

cd "$(dirname "$0")/.."
build=${1:-build}
out=docs/screenshots
ninja -C "$build" tarnwell-readme-shots >/dev/null
tool="$build/tests/gui/tarnwell-readme-shots"
mkdir -p "$out"

if ! command -v Xvfb >/dev/null 2>&1; then
  echo "readme-screenshots: Xvfb is needed (apt-get install xvfb)" >&2
  exit 1
fi
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done
DISPLAY=$display QT_QPA_PLATFORM=xcb "$tool" "$out"
