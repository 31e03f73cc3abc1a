#!/usr/bin/env bash
# make-fat32-image.sh IMAGE FILES [PER_FOLDER=1000] : a FAT32 volume (mkfs.fat)
# holding FILES small files in folders of PER_FOLDER, written directly by
# make-fat32-tree.py (mtools needs minutes for ten thousand files) and checked
# by fsck.fat.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
img=$1 files=$2 per=${3:-1000}
# One 512-byte cluster per file, three slots per entry, and at least the
# 65,525 clusters that make a FAT32 volume.
size=$((files * 800 + 8 * 1048576))
[ "$size" -ge $((40 * 1048576)) ] || size=$((40 * 1048576))
rm -f "$img"
truncate -s "$size" "$img"
mkfs.fat -F 32 -s 1 -n BENCH "$img" >/dev/null
python3 "$here/make-fat32-tree.py" "$img" "$files" "$per"
fsck.fat -n "$img" >/dev/null
