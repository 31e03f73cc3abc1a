#!/usr/bin/env bash
# Carving against PhotoRec (Debian package testdisk), side by side on one image:
# noise with planted jpg, png, gif, bmp, pdf and zip files, some fragmented.
#   bench/carve-vs-photorec.sh [SIZE_MIB=2048] [FILES=2000] [FRAGMENTED=100]
# Each contender runs RUNS times (default 3); the median wall time is shown with
# that run's CPU time (user + sys). Tarnwell runs once on every core and once on
# one worker: the two must print the same lines and write the same files.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
size=${1:-2048} files=${2:-2000} frag=${3:-100} runs=${RUNS:-3}
tw=$(realpath "${TARNWELL:-build/tarnwell}")
command -v photorec >/dev/null || { echo "photorec missing: apt-get install testdisk"; exit 2; }
tmp=$(mktemp -d)
# The carved files go to a tmpfs, so that what is timed is the carving, not the
# output disk's file creation.
out=$(mktemp -d -p "${OUT_TMPFS:-/dev/shm}")
trap 'rm -rf "$tmp" "$out"' EXIT
python3 bench/plant-carve-image.py "$tmp/carve.img" "$size" "$files" "$frag" tests/images/carve "$tmp/truth"
cat "$tmp/carve.img" >/dev/null  # into the page cache, for every contender alike

# measure OUT STDOUT CMD...: runs CMD $runs times, OUT removed before each run
# and its standard output written to STDOUT; prints "wall cpu" of the median run.
measure() {
    local out=$1 stdout=$2 i
    shift 2
    for ((i = 0; i < runs; i++)); do
        rm -rf "$out"
        /usr/bin/time -f "%e %U %S" -o "$tmp/time" "$@" >"$stdout" 2>/dev/null || true
        tail -1 "$tmp/time" | awk '{ printf "%s %.2f\n", $1, $2 + $3 }'
    done | sort -n | sed -n "$(((runs + 1) / 2))p"
}
# show NAME "wall cpu" [SCORE]
show() {
    local wall=${2% *} cpu=${2#* }
    printf '%-20s %6.0f MB/s  wall %6.2f s  cpu %6.2f s%s\n' "$1" \
        "$(python3 -c "print($size * 1048576 / 1e6 / $wall)")" "$wall" "$cpu" "${3:+  $3}"
}
score() { python3 "$root/bench/score-carve.py" "$tmp/truth" "$1"; }

echo "$(nproc) cores; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
show cat "$(measure "$tmp/cat" /dev/null cat "$tmp/carve.img")"
show "tarnwell" "$(measure "$out/tw" "$tmp/tw.txt" "$tw" carve "$tmp/carve.img" --json --out "$out/tw")" "$(score "$out/tw")"
show "tarnwell --workers 1" "$(measure "$out/tw1" "$tmp/tw1.txt" "$tw" carve "$tmp/carve.img" --json --out "$out/tw1" --workers 1)" \
    "$(score "$out/tw1")"
if cmp -s "$tmp/tw.txt" "$tmp/tw1.txt" && diff -r "$out/tw" "$out/tw1" >/dev/null; then
    echo "one worker and all workers: the same lines and files"
else
    echo "one worker and all workers DIFFER"
fi
# PhotoRec writes 500 files a folder, into "DIR.1", "DIR.2", ..., and its log
# into the current folder: all of them are scored.
cd "$tmp"
show photorec "$(measure "$out/photorec" /dev/null bash -c 'mkdir -p "$1" && exec photorec /log /d "$1/recup" /cmd "$2" "$3"' _ \
    "$out/photorec" "$tmp/carve.img" \
    partition_none,fileopt,everything,disable,jpg,enable,png,enable,gif,enable,bmp,enable,pdf,enable,zip,enable,search)" \
    "$(score "$out/photorec")"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
