#!/usr/bin/env bash
# Every performance goal against its peer, in one run, as one table:
#   listing ext4, NTFS (many folders and one huge folder) and FAT32 against
#   The Sleuth Kit's `fls -r -p`; peak memory per listed entry; carving
#   against PhotoRec; recovery against `tsk_recover` and `cat` into tmpfs.
# The images are made at run time (mke2fs -d, mkntfs + ntfs-3g, mkfs.fat,
# plant-carve-image.py); every contender reads them from the page cache.
# Times are medians of RUNS runs (wall clock).
#
#   bench/run.sh [TARNWELL]        (default: build/tarnwell)
#   QUICK=1 bench/run.sh           smaller images, for trying the script out
#
# Needs: sleuthkit, testdisk (photorec), ntfs-3g, e2fsprogs, dosfstools, time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tw=$(realpath "${1:-$here/../build/tarnwell}")
[ -x "$tw" ] || { echo "build $tw first" >&2; exit 2; }
for tool in fls tsk_recover photorec mkntfs ntfs-3g mke2fs debugfs mkfs.fat /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
runs=${RUNS:-3}
if [ -n "${QUICK:-}" ]; then scale=10; else scale=1; fi
work=$(mktemp -d)
shm=$(mktemp -d /dev/shm/tarnwell-bench.XXXXXX)
trap 'rm -rf "$work" "$shm"' EXIT

# timed CMD...: "WALL CPU PEAK_KIB" of one run, output discarded.
timed() {
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >/dev/null 2>&1 || true
    awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time"
}
# median CMD...: the median wall time of RUNS runs (before each run, PREP is
# evaluated when set: the recovery runs clear their output there).
median() {
    local i
    for ((i = 0; i < runs; i++)); do
        [ -n "${PREP:-}" ] && eval "$PREP"
        timed "$@" | cut -d' ' -f1
    done | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}
peak_kib() { timed "$@" | cut -d' ' -f3; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf (a / b < 0.1 ? "%.3f" : "%.2f"), a / b }'; }
rows=()
# row WORK PEER PEER_TIME OURS_TIME RATIO GOAL MET
row() { rows+=("| $1 | $2 | $3 | $4 | $5 | $6 | $7 |"); printf '  %s: %s\n' "$1" "$5" >&2; }
meets() { awk -v r="$1" -v g="$2" -v op="$3" 'BEGIN { print ((op == "le" ? r <= g : r >= g) ? "yes" : "no") }'; }

# A small image of each file system, for the fixed cost every listing pays
# (the program, its libraries, its buffers): subtracted from the peaks.
tiny() {
    local kind=$1 img=$work/tiny-$1.img
    case $kind in
        ext4) truncate -s 16M "$img"; mke2fs -q -F -t ext4 "$img" ;;
        ntfs) truncate -s 16M "$img"; mkntfs -F -Q -q "$img" >/dev/null 2>&1 ;;
        fat32) truncate -s 40M "$img"; mkfs.fat -F 32 -s 1 "$img" >/dev/null ;;
    esac
    echo "$img"
}
# listing KIND LABEL IMG GOAL: times `tarnwell list` against `fls -r -p`,
# and reports the peak memory of both and ours per entry.
declare -A memory
order=()
listing() {
    local kind=$1 label=$2 img=$3 goal=$4
    cat "$img" >/dev/null
    local ours peer entries base peak names
    ours=$(median "$tw" list "$img")
    peer=$(median fls -r -p "$img")
    row "$label" "fls -r -p" "${peer} s" "${ours} s" "$(ratio "$ours" "$peer")×" "$goal" \
        "$(meets "$(ratio "$ours" "$peer")" "${goal#≤ }" le)"
    # Per entry: the peak above the tiny image's, over the rows listed; the
    # names' own bytes are shown beside it, since the goal excludes them.
    "$tw" list "$img" --json --no-verdicts >"$work/list.json" 2>/dev/null || true
    entries=$(wc -l <"$work/list.json")
    names=$(python3 -c 'import json,sys
print(sum(len(json.loads(l)["path"].rsplit("/", 1)[-1].encode()) for l in open(sys.argv[1])))' "$work/list.json")
    base=$(peak_kib "$tw" list "$(tiny "$kind")")
    peak=$(peak_kib "$tw" list "$img")
    order+=("$label")
    memory[$label]="$entries $peak $base $names $(peak_kib fls -r -p "$img")"
}

machine="$(nproc) cores, $(lscpu | awk -F': *' '/Model name/ { print $2; exit }'), $(free -g | awk '/Mem:/ { print $2 }') GiB"
echo "machine: $machine; load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2

# ext4: 200,000 files in 2,000 folders, one in ten then deleted.
files=$((200000 / scale))
echo "making ext4 ($files files)..." >&2
src=$work/src
for ((d = 0; d < files / 100; d++)); do
    mkdir -p "$src/folder-$d"
    (cd "$src/folder-$d" && seq -f "file-%06g.txt" 1 100 | xargs touch)
done
ext=$work/ext4.img
truncate -s 2G "$ext"
mke2fs -q -F -t ext4 -N $((files + 20000)) -d "$src" "$ext"
rm -rf "$src"
for ((d = 0; d < files / 100; d++)); do
    for ((f = 1; f <= 100; f += 10)); do printf 'rm /folder-%d/file-%06d.txt\n' "$d" "$f"; done
done >"$work/rm.cmds"
debugfs -w -f "$work/rm.cmds" "$ext" >/dev/null 2>&1
listing ext4 "list ext4, $files files (10 % deleted)" "$ext" "≤ 0.8"
rm -f "$ext"

echo "making NTFS ($files files)..." >&2
ntfs=$work/ntfs.img
bash "$here/make-ntfs-image.sh" "$ntfs" "$files"
listing ntfs "list NTFS, $files files" "$ntfs" "≤ 0.5"
rm -f "$ntfs"

flat=$((100000 / scale))
echo "making NTFS (one folder of $flat files)..." >&2
bash "$here/make-ntfs-image.sh" "$ntfs" "$flat" "$flat"
cat "$ntfs" >/dev/null
ours=$(median "$tw" list "$ntfs")
peer=$(median fls -r -p "$ntfs")
row "list NTFS, one folder of $flat files" "fls -r -p" "${peer} s" "${ours} s" "$(ratio "$ours" "$peer")×" "keep linear (0.05×)" "$(meets "$(ratio "$ours" "$peer")" 0.1 le)"
rm -f "$ntfs"

fatfiles=$((100000 / scale))
echo "making FAT32 ($fatfiles files)..." >&2
fat=$work/fat32.img
bash "$here/make-fat32-image.sh" "$fat" "$fatfiles"
listing fat32 "list FAT32, $fatfiles files" "$fat" "≤ 0.5"
rm -f "$fat"

for label in "${order[@]}"; do
    read -r entries peak base names flspeak <<<"${memory[$label]}"
    per=$(awk -v p="$peak" -v b="$base" -v n="$names" -v e="$entries" 'BEGIN { printf "%.0f", ((p - b) * 1024 - n) / e }')
    row "peak memory, ${label#list }" "fls" "$((flspeak / 1024)) MiB" \
        "$((peak / 1024)) MiB: $per B an entry + $((names / 1024)) KiB of names ($entries entries)" \
        "$(ratio "$peak" "$flspeak")×" "≤ 200 B an entry + names" "$( [ "$per" -le 200 ] && echo yes || echo no)"
done

# Carving: noise with planted files of six types, some fragmented.
mib=$((2048 / scale)); planted=$((2000 / scale))
echo "making the carving image ($mib MiB, $planted files)..." >&2
python3 "$here/plant-carve-image.py" "$work/carve.img" "$mib" "$planted" $((planted / 20)) "$here/../tests/images/carve" "$work/truth"
cat "$work/carve.img" >/dev/null
PREP='rm -rf "$shm/carve"'
ours=$(median "$tw" carve "$work/carve.img" --out "$shm/carve")
score_ours=$(python3 "$here/score-carve.py" "$work/truth" "$shm/carve")
PREP='rm -rf "$shm/photorec"; mkdir -p "$shm/photorec"'
peer=$(cd "$work" && median photorec /log /d "$shm/photorec/recup" /cmd "$work/carve.img" \
    partition_none,fileopt,everything,disable,jpg,enable,png,enable,gif,enable,bmp,enable,pdf,enable,zip,enable,search)
score_peer=$(python3 "$here/score-carve.py" "$work/truth" "$shm/photorec")
unset PREP
rate=$(awk -v m="$mib" -v t="$ours" 'BEGIN { printf "%.0f", m * 1048576 / 1e6 / t }')
row "carve $mib MiB, $planted files of 6 types" "PhotoRec (${score_peer#*: })" "${peer} s" \
    "${ours} s, $rate MB/s (${score_ours#*: })" "$(ratio "$ours" "$peer")×" "≥ 2500 MB/s" "$( [ "$rate" -ge 2500 ] && echo yes || echo no)"
rm -rf "$work/carve.img" "$shm/carve" "$shm/photorec"

# Recovery: six large contiguous files of random data on ext4, the image and
# every output in tmpfs.
each=$((340 / scale))
echo "making the recovery image (6 x $each MiB)..." >&2
mkdir -p "$work/src"
for n in 1 2 3 4 5 6; do head -c $((each * 1048576)) /dev/urandom >"$work/src/large-$n.bin"; done
img=$shm/recover.img
truncate -s $((each * 6 + each / 4 + 64))M "$img"
mke2fs -q -F -t ext4 -d "$work/src" "$img"
rm -rf "$work/src"
bytes=$((each * 6 * 1048576))
cat "$img" >/dev/null
PREP='rm -rf "$shm/out"'
ours=$(median "$tw" recover "$img" --out "$shm/out")
peer=$(median tsk_recover -e "$img" "$shm/out")
copy=$(median sh -c 'mkdir -p "$1" && cat "$2" >"$1/copy"' _ "$shm/out" "$img")
unset PREP
imgbytes=$(stat -c %s "$img")
share=$(awk -v b="$bytes" -v o="$ours" -v i="$imgbytes" -v c="$copy" 'BEGIN { printf "%.0f", 100 * (b / o) / (i / c) }')
row "recover $((bytes / 1048576)) MiB in six contiguous files" "tsk_recover -e" "${peer} s" \
    "${ours} s, $(awk -v b="$bytes" -v o="$ours" 'BEGIN { printf "%.2f", b / o / 1e9 }') GB/s, ${share} % of cat into tmpfs" \
    "$(ratio "$ours" "$peer")×" "≥ 90 % of cat" "$( [ "$share" -ge 90 ] && echo yes || echo no)"

echo
echo "Machine: $machine; load average at the end $(cut -d' ' -f1-3 /proc/loadavg); medians of $runs runs."
echo
echo "| work | peer | peer time | Tarnwell | Tarnwell / peer | goal | met |"
echo "|---|---|---:|---:|---:|---|---|"
printf '%s\n' "${rows[@]}"
