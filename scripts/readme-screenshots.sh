#!/usr/bin/env bash
# Remakes the README's pictures of the wizard (docs/screenshots/) by walking it
# on the committed test images under Xvfb: scripts/readme-screenshots.sh [BUILD_DIR].
set -euo pipefail

cd "$(dirname "$0")/.."
build=${1:-build}
ninja -C "$build" tarnwell-readme-shots >/dev/null
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "readme-screenshots: Xvfb is needed (apt-get install xvfb)" >&2
  exit 1
fi
mkdir -p docs/screenshots
bash scripts/under-xvfb.sh "$build/tests/gui/tarnwell-readme-shots" docs/screenshots
