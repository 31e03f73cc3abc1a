#!/usr/bin/env bash
# `tarnwell list` against The Sleuth Kit's `fls -r -p` on a 2 GiB ext4 volume
# of 200,000 empty files in 200 folders, a tenth of them deleted, in one run
# (warm cache, the two interleaved): the best of three wall times with the CPU
# time (user + sys) of that run, the peak RSS, and the bytes an entry costs
# (peak RSS less that of listing a tiny volume, over the rows listed).
#
#   bench/ext-list.sh [BUILD_DIR]     (default: build)
#   EXT_LIST_IMAGE=FILE  keeps the volume in FILE, and uses it when it exists
#   FILES=N              another number of files (1,000 a folder)
set -euo pipefail

build=${1:-build}
tarnwell=$build/tarnwell
[ -x "$tarnwell" ] || { echo "build $tarnwell first (ninja -C $build tarnwell)" >&2; exit 2; }
for tool in fls mke2fs debugfs /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "needs $tool (sleuthkit, e2fsprogs, time)" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

files=${FILES:-200000}
per=1000
img=${EXT_LIST_IMAGE:-$work/ext4.img}
if [ ! -s "$img" ]; then
    echo "making $files files in $((files / per)) folders, deleting every tenth..."
    src=$work/src
    for ((d = 0; d < files / per; d++)); do
        mkdir -p "$src/folder-$d"
        (cd "$src/folder-$d" && seq -f "file-%06g.txt" 1 "$per" | xargs touch)
    done
    truncate -s 2G "$img"
    mke2fs -q -F -t ext4 -N $((files + 20000)) -d "$src" "$img"
    rm -rf "$src"
    for ((d = 0; d < files / per; d++)); do
        for ((i = 10; i <= per; i += 10)); do printf 'rm /folder-%d/file-%06d.txt\n' "$d" "$i"; done
    done >"$work/rm.txt"
    debugfs -w -f "$work/rm.txt" "$img" >/dev/null 2>&1
fi
tiny=$work/tiny.img
mkdir -p "$work/tinysrc" && touch "$work/tinysrc/one"
truncate -s 4M "$tiny" && mke2fs -q -F -t ext4 -d "$work/tinysrc" "$tiny"

# run NAME CMD...: one run; appends "wall cpu rssKiB" to $work/NAME.
run() {
    local name=$1
    shift
    /usr/bin/time -o "$work/t" -f '%e %U %S %M' "$@" >/dev/null 2>&1 || true
    awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/t" >>"$work/$name"
}

cat "$img" >/dev/null
"$tarnwell" list "$img" >/dev/null 2>&1 || true  # first touches of the binary and the cache
for _ in 1 2 3; do
    run ours "$tarnwell" list "$img"
    run peer fls -r -p "$img"
done
run oursTiny "$tarnwell" list "$tiny"
run peerTiny fls -r -p "$tiny"
rows=$("$tarnwell" list --json "$img" 2>/dev/null | wc -l)
flsrows=$(fls -r -p "$img" | wc -l)
deleted=$("$tarnwell" list --json "$img" 2>/dev/null | grep -c '"deleted":true' || true)

best() { sort -n "$work/$1" | head -1; }  # the fastest run: wall cpu rss
read -r ow oc om < <(best ours)
read -r pw pc pm < <(best peer)
otiny=$(awk '{print $3}' "$work/oursTiny")
ptiny=$(awk '{print $3}' "$work/peerTiny")

printf 'volume: %s rows listed (%s deleted), fls %s; load average %s\n' "$rows" "$deleted" "$flsrows" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-15s %9s %8s %10s %12s\n' "" "wall" "CPU" "peak RSS" "bytes/entry"
printf '%-15s %7.3f s %6.2f s %6.1f MiB %12.0f\n' "tarnwell list" "$ow" "$oc" "$(echo "$om" | awk '{print $1 / 1024}')" \
    "$(awk -v m="$om" -v t="$otiny" -v r="$rows" 'BEGIN { print (m - t) * 1024 / r }')"
printf '%-15s %7.3f s %6.2f s %6.1f MiB %12.0f\n' "fls -r -p" "$pw" "$pc" "$(echo "$pm" | awk '{print $1 / 1024}')" \
    "$(awk -v m="$pm" -v t="$ptiny" -v r="$flsrows" 'BEGIN { print (m - t) * 1024 / r }')"
printf 'tarnwell / fls: wall %.2f, CPU %.2f (goal: wall at most 0.8)\n' \
    "$(awk -v a="$ow" -v b="$pw" 'BEGIN { print a / b }')" "$(awk -v a="$oc" -v b="$pc" 'BEGIN { print a / b }')"
printf 'all runs (wall CPU KiB): tarnwell %s; fls %s\n' "$(paste -sd, "$work/ours")" "$(paste -sd, "$work/peer")"

# The engine's share of the listing, without the command line's formatting.
if [ -x "$build/bench/ext_bench" ]; then
    printf 'engine alone (ext_bench): %s\n' "$("$build/bench/ext_bench" list "$img" 2>&1 >/dev/null | tail -1)"
fi
