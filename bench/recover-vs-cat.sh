#!/usr/bin/env bash
# `tarnwell recover` of six large contiguous files from an ext4 image against
# the plain copy of the same bytes (`cat`) and against `tsk_recover -e`, with
# the image and every output in one tmpfs (/dev/shm, or TMPFS=DIR), so that
# neither a disk nor the page cache's misses count. The rounds interleave the
# commands and each keeps its best wall time (with that run's CPU time), so a
# busy neighbour on a shared machine costs every command alike.
#
# The copy limit is `cat IMAGE > FILE` in bytes a second; `cat FILES > FILE`
# copies exactly the recovered bytes. On a busy machine the CPU time a GiB
# (user+sys, all threads) says more than the wall time. The recovered files
# are compared with tsk_recover's and the report's digests with sha256sum's.
#
#   bench/recover-vs-cat.sh [TARNWELL [EARLIER_TARNWELL]]   (ROUNDS=5, FILE_MIB=341, IMAGE_MIB=2560)
# An earlier build, when given, runs in the same rounds with and without --report.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tarnwell=$(realpath "${1:-$here/../build/tarnwell}")
earlier=${2:+$(realpath "$2")}
rounds=${ROUNDS:-5}
file_mib=${FILE_MIB:-341}
image_mib=${IMAGE_MIB:-2560}
tmpfs=${TMPFS:-/dev/shm}
[ "$(stat -f -c %T "$tmpfs")" = tmpfs ] || { echo "$tmpfs is not a tmpfs (set TMPFS)" >&2; exit 2; }
command -v tsk_recover >/dev/null || { echo "tsk_recover is needed (sleuthkit)" >&2; exit 2; }
work=$(mktemp -d "$tmpfs/tarnwell-recover.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir "$work/src"
for n in 1 2 3 4 5 6; do head -c $((file_mib * 1048576)) /dev/urandom >"$work/src/big$n.bin"; done
truncate -s "${image_mib}M" "$work/sparse.img"
mke2fs -q -F -t ext4 -d "$work/src" "$work/sparse.img"
# Every page of the image held in memory, so that cat reads bytes, not holes.
cat "$work/sparse.img" >"$work/ext4.img"
rm -rf "$work/sparse.img"
img=$work/ext4.img
files=("$work"/src/big*.bin)
payload=$((6 * file_mib * 1048576))
bytes=$(stat -c %s "$img")

# The commands, by name; each leaves nothing behind but what it is timed on.
run_cat_image() { rm -f "$work/copy"; cat "$img" >"$work/copy"; }
run_cat_files() { rm -f "$work/copy"; cat "${files[@]}" >"$work/copy"; }
run_recover() { rm -rf "$work/out"; "$tarnwell" recover "$img" --out "$work/out"; }
run_report() { rm -rf "$work/out"; "$tarnwell" recover "$img" --out "$work/out" --report "$work/report.json"; }
run_tsk() { rm -rf "$work/tsk"; tsk_recover -e "$img" "$work/tsk"; }
run_earlier() { rm -rf "$work/out"; "$earlier" recover "$img" --out "$work/out"; }
run_earlier_report() { rm -rf "$work/out"; "$earlier" recover "$img" --out "$work/out" --report "$work/report.json"; }
names=(cat_image cat_files recover report tsk)
[ -n "$earlier" ] && names+=(earlier earlier_report)
declare -A wall cpu
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for ((r = 0; r < rounds; r++)); do
    for name in "${names[@]}"; do
        /usr/bin/time -o "$work/time" -f '%e %U %S' \
            bash -c "$(declare -f "run_$name"); $(declare -p img work files tarnwell earlier); run_$name" >/dev/null 2>&1 || true
        read -r e u s <"$work/time"
        if [ -z "${wall[$name]:-}" ] || awk -v a="$e" -v b="${wall[$name]}" 'BEGIN { exit !(a < b) }'; then
            wall[$name]=$e
            cpu[$name]=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')
        fi
    done
    rm -f "$work/copy"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# The same bytes, whoever wrote them.
run_recover >/dev/null 2>&1 || true
run_tsk >/dev/null 2>&1 || true
same=yes
for f in "${files[@]}"; do
    b=$(basename "$f")
    cmp -s "$f" "$work/out/$b" || same="no ($b differs from the source file)"
    cmp -s "$f" "$work/tsk/$b" || same="no ($b differs in tsk_recover's output)"
done
run_report >/dev/null 2>&1 || true
digests=yes
for f in "${files[@]}"; do
    grep -q "$(sha256sum "$f" | cut -d' ' -f1)" "$work/report.json" || digests="no ($(basename "$f"))"
done

echo "image: $((bytes / 1048576)) MiB ext4, six contiguous files of $file_mib MiB; image and output in $tmpfs (tmpfs)"
echo "load average before: $load_before, after: $load_after; $(nproc) cores; best of $rounds interleaved rounds"
printf '%-40s %8s %8s %9s %8s %10s\n' command "wall s" "cpu s" "MiB/s" "% of cat" "cpu s/GiB"
for name in "${names[@]}"; do
    case $name in
    cat_image) label="cat IMAGE > FILE" n=$bytes ;;
    cat_files) label="cat FILES > FILE (the same bytes)" n=$payload ;;
    recover) label="tarnwell recover" n=$payload ;;
    report) label="tarnwell recover --report (SHA-256)" n=$payload ;;
    tsk) label="tsk_recover -e" n=$payload ;;
    earlier) label="earlier build: recover" n=$payload ;;
    earlier_report) label="earlier build: recover --report" n=$payload ;;
    esac
    awk -v l="$label" -v w="${wall[$name]}" -v c="${cpu[$name]}" -v n="$n" -v cb="$bytes" -v cw="${wall[cat_image]}" \
        'BEGIN { printf "%-40s %8.3f %8.2f %9.0f %7.0f%% %10.2f\n", l, w, c, n / w / 1048576, 100 * (n / w) / (cb / cw), c / (n / 1073741824) }'
done
awk -v r="${wall[recover]}" -v t="${wall[tsk]}" 'BEGIN { printf "tarnwell recover / tsk_recover (time): %.2f\n", r / t }'
echo "recovered bytes identical to the source files and to tsk_recover's: $same"
echo "report digests match sha256sum: $digests"
