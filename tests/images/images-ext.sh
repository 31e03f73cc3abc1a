# ext images made by the kernel (loop mounts; root only). Sourced by make-images.sh.

# An ext4 folder of 250 files written by the kernel, so that it is indexed and
# its leaf block splits (the halves keep stale copies of the moved names in
# their slack), then renames in place and across folders, deletions, and a
# file written over a deleted one's inode. fls -r -d is the reference for the
# deleted names.
image_ext4_churn() {
    local img=$work/ext4-churn.img mnt=$work/mnt
    if [ "$(id -u)" != 0 ]; then
        echo "keeping the committed ext4-churn (a loop mount needs root)"
        return 0
    fi
    ext_sources
    mkext "$img" 8M -t ext4 -b 1024 -I 256
    mkdir -p "$mnt"
    mount -o loop "$img" "$mnt"
    mkdir -p "$mnt/big" "$mnt/other"
    for i in $(seq 1 250); do gen "f$i" 200 >"$mnt/big/file-number-$i.txt"; done
    cp "$work/src/small.txt" "$mnt/other/kept.txt"
    cp "$work/src/small.txt" "$mnt/other/renamed-before.txt"
    sync
    # The split left a stale copy of this name; its inode goes to the next file.
    rm "$mnt/big/file-number-130.txt"
    sync
    gen reuse 300 >"$mnt/other/reused.txt"
    mv "$mnt/other/renamed-before.txt" "$mnt/other/renamed-after.txt"
    mv "$mnt/big/file-number-7.txt" "$mnt/other/moved-7.txt"
    for i in 3 50 120 200; do rm "$mnt/big/file-number-$i.txt"; done
    chmod 640 "$mnt/other/kept.txt"
    chown 70000:1234 "$mnt/other/kept.txt"  # a uid past 16 bits: its high half sits apart
    sync
    umount "$mnt"
    # The kernel stamps every inode with the clock: fixed times for every inode
    # in use or freed, a different second for each (crtime and ctime too, which
    # no touch can set), so that a time in the wrong column shows.
    ils -e "$img" | awk -F'|' 'NR > 3 && $9 != 0 { print $1, $2 }' | while read -r ino alloc; do
        local s=1
        for f in atime mtime ctime crtime; do
            printf 'sif <%s> %s 2024030405060%s\nsif <%s> %s_extra 0\n' "$ino" $f $s "$ino" $f
            s=$((s + 1))
        done
        [ "$alloc" = a ] || printf 'sif <%s> dtime 20240304050609\n' "$ino"
    done | dbg "$img"
    finish ext4-churn "$img"
    record_ext_cksums ext4-churn "$img"
}
extra+=(ext4_churn)
