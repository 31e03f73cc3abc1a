# Images of exFAT's deleted fragmented files and of HFS+ names and times;
# sourced by make-images.sh.

# Writes NAME=SIZE... into folder DIR, all at once in 6000-byte turns, so that
# every file is fragmented. Each file holds the lines "NAME line 000000\n",
# "NAME line 000001\n"... cut at SIZE, which the tests rebuild.
interleave_files() {  # interleave_files DIR NAME=SIZE...
    python3 - "$@" <<'PY'
import os, sys
folder, specs = sys.argv[1], [a.split("=") for a in sys.argv[2:]]
def content(name, size):
    out, i = bytearray(), 0
    while len(out) < size:
        out += b"%s line %06d\n" % (name.encode(), i)
        i += 1
    return bytes(out[:size])
data = {n: content(n, int(s)) for n, s in specs}
files = {n: open(os.path.join(folder, n), "wb") for n, _ in specs}
at = 0
while any(at < len(d) for d in data.values()):
    for n, f in files.items():
        if at < len(data[n]):
            f.write(data[n][at:at + 6000])
            f.flush()
            os.fsync(f.fileno())
    at += 6000
for f in files.values():
    f.close()
PY
}

# exfat-fuse zeroes a deleted file's table entries; Windows and Linux's exfat
# driver clear only its bitmap bits and leave the chain. This puts back, from a
# copy of the table taken before the deletions, every entry that was zeroed
# while its cluster is free: the table as those drivers leave it.
exfat_keep_chains() {  # exfat_keep_chains IMAGE SAVED_TABLE
    python3 - "$1" "$2" <<'PY'
import struct, sys
img = bytearray(open(sys.argv[1], "rb").read())
old = open(sys.argv[2], "rb").read()
bps, spc = 1 << img[108], 1 << img[109]
cs = bps * spc
fat = struct.unpack_from("<I", img, 80)[0] * bps
heap = struct.unpack_from("<I", img, 88)[0] * bps
count, root = struct.unpack_from("<II", img, 92)
at = lambda c: heap + (c - 2) * cs
bitmap = next(struct.unpack_from("<I", img, at(root) + i + 20)[0] for i in range(0, cs, 32) if img[at(root) + i] == 0x81)
in_use = lambda c: img[at(bitmap) + (c - 2) // 8] >> ((c - 2) % 8) & 1
for c in range(2, count + 2):
    was = struct.unpack_from("<I", old, 4 * c)[0]
    if struct.unpack_from("<I", img, fat + 4 * c)[0] == 0 and was != 0 and not in_use(c):
        struct.pack_into("<I", img, fat + 4 * c, was)
open(sys.argv[1], "wb").write(img)
PY
}

# exFAT (4 KiB clusters) with files written at once, so fragmented and chained
# in the table. Deleted as Windows deletes, chains kept: c.bin and d.bin are
# whole along their chains; b.bin's first two clusters were taken by
# keep/new.bin since. Deleted by exfat-fuse, chain zeroed: e.bin. a.bin lives.
image_exfat_frag() {
    local img=$work/exfat-frag.img mnt=$work/mnt-exfat loop
    truncate -s 8M "$img"
    mkfs.exfat -c 4K -L EXFRAG "$img" >/dev/null
    mkdir -p "$mnt"
    exfat_mount() { loop=$(losetup -f --show "$img"); mount.exfat-fuse "$loop" "$mnt" >/dev/null; }
    exfat_unmount() { umount "$mnt"; losetup -d "$loop"; }
    exfat_mount
    interleave_files "$mnt" a.bin=40000 b.bin=47000 c.bin=54000 d.bin=61000 e.bin=68000
    mkdir "$mnt/keep"
    local f
    for f in "$mnt"/*.bin "$mnt/keep"; do stamp "2024-03-04 05:06:07" "$f"; done
    exfat_unmount
    # The table's first sector and length in sectors (boot sector bytes 80 and 84).
    local table
    table=$(python3 -c 'import struct, sys; print(*struct.unpack_from("<II", open(sys.argv[1], "rb").read(512), 80))' "$img")
    dd if="$img" of="$work/table.bin" bs=512 skip="${table% *}" count="${table#* }" status=none
    exfat_mount
    rm "$mnt/b.bin" "$mnt/c.bin" "$mnt/d.bin"
    exfat_unmount
    exfat_keep_chains "$img" "$work/table.bin"
    exfat_mount
    rm "$mnt/e.bin"
    pattern new.bin 8000 "$mnt/keep/new.bin"  # takes the lowest free clusters: b.bin's first two
    stamp "2024-03-04 05:06:07" "$mnt/keep/new.bin"
    stamp "2024-03-04 05:06:07" "$mnt/keep"
    exfat_unmount
    finish exfat-frag "$img"
}
extra+=(exfat_frag)

# HFS+ by xorriso (512-byte blocks): a name made with ':' (the catalog keeps
# '/', which macOS shows as ':'), and a folder and file of another owner and
# group with their own permissions.
image_hfsplus_names() {
    local src=$work/hfsnames
    mkdir -p "$src/owned"
    printf 'colon\n' >"$src/colon:in name.txt"
    printf 'plain\n' >"$src/plain.txt"
    printf 'mine\n' >"$src/owned/mine.txt"
    chown 501:20 "$src/owned" "$src/owned/mine.txt"
    chmod 750 "$src/owned"
    chmod 640 "$src/owned/mine.txt"
    stamp "2023-02-03 04:05:06" "$src/owned/mine.txt"
    xorriso_hfs hfsplus-names "$src" 512
}
extra+=(hfsplus_names)
