# Partition images: tables whose entries hold nothing Tarnwell reads, volumes
# smaller than a MiB, and a volume with two file systems' headers. Sourced by
# make-images.sh.

# A tiny ext2 (64 KiB, 1 KiB blocks) of its own, to be put into place.
tiny_ext2() {  # tiny_ext2 FILE LABEL
    rm -f "$1"
    truncate -s 64K "$1"
    E2FSPROGS_FAKE_TIME=1700000000 mke2fs -q -F -t ext2 -b 1024 -N 16 -m 0 -L "$2" \
        -U 0a0b0c0d-2222-3333-4444-555566667777 -E hash_seed=0a0b0c0d-2222-3333-4444-555566667777 "$1"
}

put_at() {  # put_at IMAGE START_SECTOR FILE
    dd if="$3" of="$1" bs=512 seek="$2" conv=notrunc status=none
}

# An MBR disk (sfdisk) with an empty Linux partition, a swap (mkswap), a LUKS
# container (cryptsetup; its keys are random, so this image is made once and
# kept) and a 64 KiB ext2 volume. mmls lists all four.
image_mbr_unknown() {
    local img=$work/mbr-unknown.img part=$work/part.img
    truncate -s 12M "$img"
    printf 'label: dos\nlabel-id: 0x1234abcd\nstart=2048, size=2048, type=83\nstart=4096, size=2048, type=82\nstart=6144, size=8192, type=e8\nstart=14336, size=128, type=83\n' |
        sfdisk -q "$img"
    rm -f "$part"; truncate -s 1M "$part"
    mkswap -q -L SWAPPY -U 01234567-89ab-cdef-0123-456789abcdef "$part" >/dev/null
    put_at "$img" 4096 "$part"
    rm -f "$part"; truncate -s 4M "$part"
    printf 'not-a-secret' | cryptsetup luksFormat -q --type luks1 --key-file=- --iter-time 1 --key-size 256 \
        --uuid 89abcdef-0123-4567-89ab-cdef01234567 "$part"
    # The unused key slots hold random filler only: zeros keep the container whole and the image small.
    dd if=/dev/zero of="$part" bs=512 seek=264 count=$((4096 - 264)) conv=notrunc status=none
    printf 'not-a-secret' | cryptsetup open --test-passphrase --key-file=- "$part"
    put_at "$img" 6144 "$part"
    tiny_ext2 "$part" TINY_EXT
    put_at "$img" 14336 "$part"
    finish mbr-unknown "$img" 14336
}

# A GPT disk (sgdisk) with an empty Linux partition, a swap and a 512 KiB FAT12
# volume (below the MiB the table scan once wanted).
image_gpt_unknown() {
    local img=$work/gpt-unknown.img part=$work/part.img
    truncate -s 8M "$img"
    sgdisk -U 11111111-2222-3333-4444-666666666666 \
        -n 1:2048:+1M -t 1:8300 -c 1:"empty" -u 1:AAAAAAAA-BBBB-CCCC-DDDD-000000000001 \
        -n 2:4096:+1M -t 2:8200 -c 2:"swap" -u 2:AAAAAAAA-BBBB-CCCC-DDDD-000000000002 \
        -n 3:6144:+512K -t 3:0700 -c 3:"small" -u 3:AAAAAAAA-BBBB-CCCC-DDDD-000000000003 "$img" >/dev/null
    rm -f "$part"; truncate -s 1M "$part"
    mkswap -q -L GPTSWAP -U 01234567-89ab-cdef-0123-456789abcde0 "$part" >/dev/null
    put_at "$img" 4096 "$part"
    fat_at "$img" 6144 1024 12 SMALLFAT
    printf 'small\n' >"$work/small.txt"; stamp "2021-03-04 05:06:07" "$work/small.txt"
    mcopy -m -i "$img@@$((6144 * 512))" "$work/small.txt" ::
    finish gpt-unknown "$img" 6144
}

# An NTFS volume (mkntfs) that also holds a whole small ext2 (mke2fs) in the
# 7 KiB its boot area leaves unused: superblock, descriptors, bitmaps, 16
# inodes and the root folder, with one fast symlink. fls refuses to guess.
image_ntfs_ext2() {
    local img=$work/ntfs-ext2.img part=$work/part.img
    truncate -s 8M "$img"
    ntfs_at "$img" 0 16384 BOTH_NTFS
    rm -f "$part"; truncate -s 64K "$part"
    E2FSPROGS_FAKE_TIME=1700000000 mke2fs -q -F -t ext2 -b 1024 -N 16 -I 128 -m 0 -O ^resize_inode,^dir_index \
        -L HIDDEN_EXT -U 0a0b0c0d-2222-3333-4444-555566668888 "$part" 2>/dev/null
    printf 'rmdir lost+found\nsymlink also-ntfs /the/other/one\n' | E2FSPROGS_FAKE_TIME=1700000000 dbg "$part"
    # Blocks 1 to 7: nothing of the ext2 lies further in.
    dd if="$part" of="$img" bs=1024 skip=1 seek=1 count=7 conv=notrunc status=none
    finish ntfs-ext2 "$img"
}

extra+=(mbr_unknown gpt_unknown ntfs_ext2)
