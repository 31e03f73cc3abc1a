#!/usr/bin/env bash
# Listing NTFS against The Sleuth Kit's `fls -r -p`, side by side in one run
# with the images in the page cache (medians of RUNS runs, 3 by default):
#   - FILES files (200,000) in folders of 1,000: `tarnwell list` (the command
#     line, verdict pass and output included) and the engine alone (ntfs_bench);
#   - one folder of ONE_FOLDER files (100,000; 0 skips it). fls is quadratic
#     there and takes minutes, so it runs once;
#   - peak memory per entry: `tarnwell list`'s peak resident set less the same
#     command's on an empty NTFS volume, over the rows it listed.
#
#   bench/ntfs-list.sh [BUILD_DIR] [FILES]
set -euo pipefail
build=${1:-build}
files=${2:-200000}
runs=${RUNS:-3}
oneFolder=${ONE_FOLDER:-100000}
tarnwell=$build/tarnwell
bench=$build/bench/ntfs_bench
for b in "$tarnwell" "$bench"; do
    [ -x "$b" ] || { echo "build $b first (ninja -C $build tarnwell ntfs_bench)" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "making the images ($files files in folders of 1,000; $oneFolder in one folder) ..."
bash "$here/make-ntfs-image.sh" "$work/tree.img" "$files"
[ "$oneFolder" -gt 0 ] && bash "$here/make-ntfs-image.sh" "$work/one.img" "$oneFolder" "$oneFolder"
truncate -s 8M "$work/empty.img"
mkntfs -F -Q -q -c 4096 -s 512 -p 0 -H 255 -S 63 "$work/empty.img" 2>/dev/null

# median N CMD...: "WALL CPU RSS_KIB" of the run with the median wall time.
median() {
    local n=$1 r
    shift
    for ((r = 0; r < n; r++)); do
        /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >/dev/null 2>&1
        awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time"
    done | sort -n | awk -v n="$n" 'NR == int((n + 1) / 2)'
}

row() {  # row WORK OURS_WALL OURS_CPU PEER_WALL PEER_CPU
    awk -v w="$1" -v a="$2" -v b="$3" -v c="$4" -v d="$5" \
        'BEGIN { printf "%-32s %6.2f s %6.2f s   %6.2f s %6.2f s   %5.2fx  %5.2fx\n", w, a, b, c, d, a / c, b / d }'
}

cat "$work"/*.img >/dev/null  # both sides start from a warm page cache
read -r oursWall oursCpu oursKib < <(median "$runs" "$tarnwell" list "$work/tree.img")
read -r engineWall engineCpu _ < <(median "$runs" "$bench" list "$work/tree.img")
read -r peerWall peerCpu peerKib < <(median "$runs" fls -r -p "$work/tree.img")
read -r _ _ emptyKib < <(median "$runs" "$tarnwell" list "$work/empty.img")
rows=$("$tarnwell" list "$work/tree.img" --json | wc -l)
flsRows=$(fls -r -p "$work/tree.img" | wc -l)

printf '%-32s %8s %8s   %8s %8s   %6s  %6s\n' work "wall" "CPU" "fls wall" "fls CPU" "wall" "CPU"
row "list, $files files" "$oursWall" "$oursCpu" "$peerWall" "$peerCpu"
row "  engine alone (ntfs_bench)" "$engineWall" "$engineCpu" "$peerWall" "$peerCpu"
if [ "$oneFolder" -gt 0 ]; then
    read -r oneWall oneCpu _ < <(median "$runs" "$tarnwell" list "$work/one.img")
    read -r onePeerWall onePeerCpu _ < <(median 1 fls -r -p "$work/one.img")
    row "list, one folder of $oneFolder" "$oneWall" "$oneCpu" "$onePeerWall" "$onePeerCpu"
fi
echo "rows listed: tarnwell $rows, fls $flsRows"
awk -v k="$oursKib" -v e="$emptyKib" -v n="$rows" -v p="$peerKib" 'BEGIN {
    printf "peak memory: tarnwell %.1f MiB (%.1f MiB on an empty volume), fls %.1f MiB\n", k / 1024, e / 1024, p / 1024
    printf "bytes per entry: %.0f (names included)\n", (k - e) * 1024 / n }'
"$bench" scan "$work/tree.img" 2>&1 | sed 's/^/engine scan: /'
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
