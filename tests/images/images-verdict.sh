# Camera cards for carved files' names and the verdicts on deleted files:
# photos in DCIM/100CANON, deleted, quick-formatted over, or partly written
# over by new files. Sourced by make-images.sh. Each NAME.truth holds what was
# done to every photo; The Sleuth Kit's view before the damage is its oracle.

# A smaller plasma JPEG than photo(): a few clusters, so the images pack small.
small_photo() {  # small_photo SEED FILE
    convert -seed "$1" -size 160x120 plasma:fractal -quality 85 "$2"
}

# Every live regular file fls lists under PREFIX, one JSON line each: path,
# inode, size, the MD5 of icat's bytes and its clusters in order (istat's
# sectors turned into clusters on FAT and exFAT, its $DATA runs on NTFS) and
# the byte offset of its first cluster; source is the file of that name in SRC.
tsk_files() {  # tsk_files IMAGE PREFIX SRC
    python3 - "$1" "$2" "$3" <<'PY'
import hashlib, json, os, re, subprocess, sys
img, prefix, src = sys.argv[1:]
run = lambda *a: subprocess.run(a, capture_output=True, check=True).stdout
fsstat = run("fsstat", img).decode()
ntfs = "File System Type: NTFS" in fsstat
csize = int(re.search(r"Cluster Size: (\d+)", fsstat).group(1))
if not ntfs:
    ssize = int(re.search(r"Sector Size: (\d+)", fsstat).group(1))
    heap = int(re.search(r"(?:Cluster Area|Cluster Heap): (\d+)", fsstat).group(1))
for line in run("fls", "-r", "-p", img).decode("utf-8", "replace").splitlines():
    m = re.match(r"^r/r ([0-9-]+):\t(.*)$", line)
    if not m or not m.group(2).startswith(prefix):
        continue
    inode, path = m.groups()
    data = run("icat", img, inode)
    istat = run("istat", img, inode).decode("utf-8", "replace").splitlines()
    clusters = []
    if ntfs:
        at = next(i for i, l in enumerate(istat) if l.startswith("Type: $DATA") and "Non-Resident" in l)
        for l in istat[at + 1:]:
            if not re.match(r"^[\d ]+$", l):
                break
            clusters += [int(x) for x in l.split()]
    else:
        at = istat.index("Sectors:")
        for l in istat[at + 1:]:
            if not re.match(r"^[\d ]+$", l):
                break
            for s in map(int, l.split()):
                c = (s - heap) * ssize // csize + 2
                if s and c not in clusters:
                    clusters.append(c)
    offset = clusters[0] * csize if ntfs else heap * ssize + (clusters[0] - 2) * csize
    print(json.dumps({"path": path, "inode": inode, "size": len(data), "md5": hashlib.md5(data).hexdigest(),
                      "clusters": clusters, "cluster_size": csize, "offset": offset,
                      "source": os.path.join(src, os.path.basename(path))}))
PY
}

# NAME.truth of a card whose photos were deleted or formatted over, from the
# photos as The Sleuth Kit read them while they lived (BEFORE): per photo its
# path, size, MD5, whether it was deleted, and whether its first cluster in the
# final image still holds its first bytes (so a carver can find it there).
canon_truth() {  # canon_truth NAME IMAGE BEFORE DELETED_PATH...
    python3 - "$here/$1.truth" "$2" "$3" "${@:4}" <<'PY'
import json, sys
out, img, before, deleted = sys.argv[1], sys.argv[2], sys.argv[3], set(sys.argv[4:])
data = open(img, "rb").read()
rows = [json.loads(l) for l in open(before)]
assert deleted <= {r["path"] for r in rows}, "a deleted photo was not seen"
with open(out, "w") as f:
    f.write("# path\tsize\tmd5\tdeleted\tfirst_cluster_survived\n")
    for r in rows:
        head = open(r["source"], "rb").read(r["cluster_size"])
        survived = data[r["offset"]:r["offset"] + len(head)] == head
        f.write("%s\t%d\t%s\t%d\t%d\n" % (r["path"], r["size"], r["md5"], r["path"] in deleted, survived))
PY
}

# NAME.truth of a card whose deleted photos were partly taken by new files
# (NEW: their clusters) or zeroed from byte DAMAGED_FROM on (DAMAGED), from the
# photos' clusters while they lived (BEFORE). Per photo: path, size, MD5, the
# verdict it deserves (live, intact, overwritten, damaged), the bytes of it in
# clusters the new files own (a photo laid contiguously from its first cluster:
# its cluster i holds min(cluster, size - i * cluster) of its bytes), and where
# the zeros begin. Fails unless exactly 4 are overwritten, 6 intact, 1 damaged,
# and the intact ones' bytes are all still in place.
overwritten_truth() {  # overwritten_truth NAME IMAGE BEFORE NEW DAMAGED DAMAGED_FROM DELETED_PATH...
    python3 - "$here/$1.truth" "$2" "$3" "$4" "$5" "$6" "${@:7}" <<'PY'
import collections, json, sys
out, img, before, new, damaged, zero_from = sys.argv[1:7]
deleted, zero_from = set(sys.argv[7:]), int(zero_from)
data = open(img, "rb").read()
rows = [json.loads(l) for l in open(before)]
taken = {c for l in open(new) for c in json.loads(l)["clusters"]}
assert deleted <= {r["path"] for r in rows} and damaged in deleted
counts = collections.Counter()
with open(out, "w") as f:
    f.write("# path\tsize\tmd5\tverdict\toverwritten_bytes\tzeroed_from\n")
    for r in rows:
        cs, size, first = r["cluster_size"], r["size"], r["clusters"][0]
        n = -(-size // cs)
        assert r["clusters"] == list(range(first, first + n)), r["path"] + " is not contiguous"
        bytes_taken = sum(min(cs, size - i * cs) for i in range(n) if first + i in taken)
        source = open(r["source"], "rb").read()
        now = data[r["offset"]:r["offset"] + size]
        if r["path"] not in deleted:
            verdict = "live"
        elif bytes_taken:
            verdict = "overwritten"
        elif r["path"] == damaged:
            verdict = "damaged"
            assert now[:zero_from] == source[:zero_from] and now[zero_from:] == bytes(size - zero_from)
        else:
            verdict = "intact"
        if verdict in ("live", "intact"):
            assert now == source, r["path"] + " is not whole"
        if verdict == "overwritten":
            for i in range(n):
                if first + i not in taken:
                    assert now[i * cs:(i + 1) * cs] == source[i * cs:(i + 1) * cs], r["path"] + " lost bytes"
        counts[verdict] += 1
        f.write("%s\t%d\t%s\t%s\t%d\t%s\n" % (r["path"], size, r["md5"], verdict, bytes_taken,
                                                zero_from if verdict == "damaged" else "-"))
if (counts["overwritten"], counts["intact"], counts["damaged"]) != (4, 6, 1):
    sys.exit("%s: expected 4 overwritten, 6 intact, 1 damaged; got %s" % (out, dict(counts)))
PY
}

# A FAT32 camera card (512-byte clusters): ten photos in DCIM/100CANON, five
# deleted, then the card quick-formatted by mkfs.fat. The old root is the new
# one, so DCIM's name is lost; 100CANON and its entries survive.
image_fat32_canon_formatted() {
    local name=fat32-canon-formatted img=$work/fat32-canon-formatted.img src=$work/canon-formatted n
    truncate -s 64M "$img"
    fat_at "$img" 0 131072 32 EOS_DIGITAL -s 1 -i 0CA70001
    mkdir -p "$src"
    mmd -i "$img" ::DCIM ::DCIM/100CANON
    for n in $(seq -w 1 10); do
        small_photo $((100 + 10#$n)) "$src/IMG_00$n.JPG"
        stamp "2024-07-$n 10:$n:00" "$src/IMG_00$n.JPG"
        mcopy -m -i "$img" "$src/IMG_00$n.JPG" ::DCIM/100CANON/
    done
    tsk_files "$img" DCIM/ "$src" >"$work/$name.before"
    record_icat "$name.before" "$img"
    local gone=(DCIM/100CANON/IMG_0002.JPG DCIM/100CANON/IMG_0004.JPG DCIM/100CANON/IMG_0005.JPG
                DCIM/100CANON/IMG_0007.JPG DCIM/100CANON/IMG_0009.JPG)
    mdel -i "$img" "${gone[@]/#/::}"
    fat_at "$img" 0 131072 32 EOS_DIGITAL -s 1 -i 0CA700EE
    finish "$name" "$img"
    canon_truth "$name" "$img" "$work/$name.before" "${gone[@]}"
}

# An exFAT card (4 KiB clusters) written by exfat-fuse: eight photos, four
# deleted (their chains zeroed), then a note written that takes the lowest
# free cluster, the first of a deleted photo.
image_exfat_canon_deleted() {
    local name=exfat-canon-deleted img=$work/exfat-canon-deleted.img src=$work/canon-exfat n
    mkdir -p "$src"
    for n in $(seq -f %02g 1 8); do
        small_photo $((200 + 10#$n)) "$src/IMG_00$n.JPG"
        stamp "2024-08-$n 12:$n:00" "$src/IMG_00$n.JPG"
    done
    truncate -s 32M "$img"
    mkfs.exfat -c 4K -L EOS_DIGITAL "$img" >/dev/null
    fill_canon() { mkdir -p "$1/DCIM/100CANON"; cp -p "$src"/IMG_00*.JPG "$1/DCIM/100CANON/"; }
    with_exfat_mount "$img" fill_canon
    tsk_files "$img" DCIM/ "$src" >"$work/$name.before"
    local gone=(DCIM/100CANON/IMG_0002.JPG DCIM/100CANON/IMG_0003.JPG DCIM/100CANON/IMG_0005.JPG
                DCIM/100CANON/IMG_0008.JPG)
    delete_canon() { local g; for g in "${gone[@]}"; do rm "$1/$g"; done; }
    with_exfat_mount "$img" delete_canon
    content note 3000 "$src/note.txt"; stamp "2024-08-20 08:00:00" "$src/note.txt"
    note_canon() { cp -p "$src/note.txt" "$1/NOTE.TXT"; }
    with_exfat_mount "$img" note_canon
    finish "$name" "$img"
    canon_truth "$name" "$img" "$work/$name.before" "${gone[@]}"
}

# The photos of the overwritten cards: 14 in DCIM/100CANON, of which 1, 7 and
# 14 stay; 3, 5, 9 and 12 are partly taken by new files; 11 is zeroed from
# its middle on.
overwritten_gone=(02 03 04 05 06 08 09 10 11 12 13)
overwritten_damaged=11

# FAT32 (512-byte clusters): after the deletions each new file in the root is
# steered into its photo's clusters through the FSInfo free-cluster hint
# (mtools starts after it): photo, first cluster taken, bytes.
image_fat32_overwritten() {
    local name=fat32-overwritten img=$work/fat32-overwritten.img src=$work/overwritten-fat n
    truncate -s 64M "$img"
    fat_at "$img" 0 131072 32 EOS_DIGITAL -s 1 -i 0CA70B0B
    mkdir -p "$src"
    mmd -i "$img" ::DCIM ::DCIM/100CANON
    for n in $(seq -w 1 14); do
        small_photo $((300 + 10#$n)) "$src/IMG_00$n.JPG"
        stamp "2024-09-$n 14:$n:00" "$src/IMG_00$n.JPG"
        mcopy -m -i "$img" "$src/IMG_00$n.JPG" ::DCIM/100CANON/
    done
    tsk_files "$img" DCIM/ "$src" >"$work/$name.before"
    local gone=("${overwritten_gone[@]/#/DCIM/100CANON/IMG_00}")
    gone=("${gone[@]/%/.JPG}")
    mdel -i "$img" "${gone[@]/#/::}"
    local fsinfo=$(($(get_le "$img" 48 2) * 512)) photo at bytes i=0
    for plan in 03:0:1000 05:3:1500 09:-2:900 12:1:2000; do
        IFS=: read -r photo at bytes <<<"$plan"
        i=$((i + 1))
        local clusters first count
        clusters=$(python3 -c 'import json, sys
for l in open(sys.argv[1]):
    r = json.loads(l)
    if r["path"].endswith("IMG_00%s.JPG" % sys.argv[2]): print(r["clusters"][0], len(r["clusters"]))' \
            "$work/$name.before" "$photo")
        read -r first count <<<"$clusters"
        [ "$at" -ge 0 ] || at=$((count + at))
        put_le "$img" $((fsinfo + 492)) 4 $((first + at - 1))
        content "new$i" "$bytes" "$src/NEW_$i.TXT"; stamp "2024-09-20 09:0$i:00" "$src/NEW_$i.TXT"
        mcopy -m -i "$img" "$src/NEW_$i.TXT" ::
    done
    tsk_files "$img" NEW_ "$src" >"$work/$name.new"
    zero_second_half "$img" "$work/$name.before" "IMG_00$overwritten_damaged.JPG"
    fsck.fat -n "$img" >/dev/null
    finish "$name" "$img"
    record_icat "$name" "$img"
    overwritten_truth "$name" "$img" "$work/$name.before" "$work/$name.new" \
        "DCIM/100CANON/IMG_00$overwritten_damaged.JPG" "$zero_from" "${gone[@]}"
}

# Zeroes a photo from the middle of its bytes to its end, in place (its
# clusters are free: no file system is asked). Sets zero_from.
zero_second_half() {  # zero_second_half IMAGE BEFORE NAME
    local at size
    read -r at size < <(python3 -c 'import json, sys
for l in open(sys.argv[1]):
    r = json.loads(l)
    if r["path"].endswith("/" + sys.argv[2]): print(r["offset"], r["size"])' "$2" "$3")
    zero_from=$((size / 2))
    head -c $((size - zero_from)) /dev/zero | dd of="$1" bs=1 seek=$((at + zero_from)) conv=notrunc status=none
}
extra+=(fat32_canon_formatted exfat_canon_deleted fat32_overwritten)

# NTFS (1 KiB clusters) by ntfs-3g, whose choice of free clusters cannot be
# steered: the volume is filled up, so that one deleted photo's clusters are
# all that is free when its new file is written (into their head); a file of
# the photo's own remaining bytes then fills the rest and is deleted again, so
# the next new file cannot go there and the photo's tail stays its own. The
# other seven are deleted last. Placeholders made first and deleted before the
# new files hold the lowest records, which the new files take, so that every
# photo keeps its own record.
image_ntfs_overwritten() {
    local name=ntfs-overwritten img=$work/ntfs-overwritten.img src=$work/overwritten-ntfs n
    mkdir -p "$src"
    for n in $(seq -w 1 14); do
        case $n in 03 | 05 | 09 | 12)
            convert -seed $((400 + 10#$n)) -size 240x180 plasma:fractal -quality 85 "$src/IMG_00$n.JPG" ;;
        *) small_photo $((400 + 10#$n)) "$src/IMG_00$n.JPG" ;;
        esac
    done
    ntfs_new "$img" 32M 1024 EOS_DIGITAL
    local m=$mnt
    for n in 1 2 3 4; do printf 'placeholder\n' >"$m/NEW_$n.TXT"; printf 'placeholder\n' >"$m/REST_$n.TMP"; done
    mkdir -p "$m/DCIM/100CANON"
    cp "$src"/IMG_00*.JPG "$m/DCIM/100CANON/"
    dd if=/dev/zero of="$m/filler.bin" bs=64k status=none 2>/dev/null || true
    find "$m" -exec touch -h -d "2024-10-01 15:00:00" {} + 2>/dev/null || true
    unmount
    tsk_files "$img" DCIM/ "$src" >"$work/$name.before"
    ntfs_mount "$img"
    rm "$mnt"/NEW_?.TXT "$mnt"/REST_?.TMP
    unmount
    n=0
    local photo
    for photo in 03 05 09 12; do
        n=$((n + 1))
        ntfs_mount "$img"
        rm "$mnt/DCIM/100CANON/IMG_00$photo.JPG"
        unmount
        ntfs_mount "$img"
        content "new$n" 3000 "$mnt/NEW_$n.TXT"
        tail -c +$((3 * 1024 + 1)) "$src/IMG_00$photo.JPG" >"$mnt/REST_$n.TMP"
        ntfs_times "2024-10-02 09:00:00" "$mnt/NEW_$n.TXT"
        unmount
    done
    ntfs_mount "$img"
    rm "$mnt"/REST_?.TMP
    local g
    for g in "${overwritten_gone[@]}"; do rm -f "$mnt/DCIM/100CANON/IMG_00$g.JPG"; done
    unmount
    tsk_files "$img" NEW_ "$src" >"$work/$name.new"
    zero_second_half "$img" "$work/$name.before" "IMG_00$overwritten_damaged.JPG"
    finish "$name" "$img"
    ntfs_sums "$name" "$img"
    local gone=("${overwritten_gone[@]/#/DCIM/100CANON/IMG_00}")
    overwritten_truth "$name" "$img" "$work/$name.before" "$work/$name.new" \
        "DCIM/100CANON/IMG_00$overwritten_damaged.JPG" "$zero_from" "${gone[@]/%/.JPG}"
}
extra+=(ntfs_overwritten)
