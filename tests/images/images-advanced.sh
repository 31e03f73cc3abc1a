# Cards for the advanced mode: FAT32 volumes whose boot sector and its backup
# are both gone. The reference views (.fls, .icat) are The Sleuth Kit's of the
# card before the damage; the committed image is the damaged one.

# A few hundred small files in nested folders, copied one by one in a fixed
# order so that the image is the same on every run.
fill_nested_card() {  # fill_nested_card IMAGE SRC
    local img=$1 src=$2 top mid leaf n i path
    mkdir -p "$src"
    i=0
    for top in DCIM Music Documents; do
        mmd -i "$img" "::$top"
        for mid in 1 2 3; do
            mmd -i "$img" "::$top/Folder $mid"
            for leaf in a b; do
                mmd -i "$img" "::$top/Folder $mid/Sub $leaf"
                for n in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16; do
                    i=$((i + 1))
                    # Sizes from empty to a few clusters, none alike.
                    content "f$i" $(((i * 937) % 9000)) "$src/f$i"
                    stamp "2024-03-$(printf '%02d' $((i % 28 + 1))) 1$((i % 10)):$(printf '%02d' $((i % 60))):00" "$src/f$i"
                    path="::$top/Folder $mid/Sub $leaf/file number $n of $top.txt"
                    [ $((n % 4)) = 0 ] && path="::$top/Folder $mid/Sub $leaf/F$n.TXT"
                    mcopy -m -i "$img" "$src/f$i" "$path"
                done
            done
            for n in 1 2 3 4 5 6; do
                i=$((i + 1))
                content "g$i" $(((i * 613) % 5000 + 1)) "$src/g$i"
                stamp "2024-04-$(printf '%02d' $((i % 28 + 1))) 08:00:00" "$src/g$i"
                mcopy -m -i "$img" "$src/g$i" "::$top/Folder $mid/note $n.txt"
            done
        done
    done
    for n in 1 2 3 4 5 6 7 8; do
        i=$((i + 1))
        content "r$i" $((n * 700)) "$src/r$i"
        stamp "2024-05-0$n 12:00:00" "$src/r$i"
        mcopy -m -i "$img" "$src/r$i" "::ROOT$n.TXT"
    done
}

# Records the intact card's views, then zeroes sector 0 and the backup at 6.
finish_without_boot() {  # finish_without_boot NAME IMAGE
    finish "$1" "$2"
    record_icat "$1" "$2"
    dd if=/dev/zero of="$2" bs=512 count=1 seek=0 conv=notrunc status=none
    dd if=/dev/zero of="$2" bs=512 count=1 seek=6 conv=notrunc status=none
    xz -9 -T1 -c "$2" >"$here/$1.img.xz"
    echo "zeroed both boot sectors of $1 ($(du -h "$here/$1.img.xz" | cut -f1) packed)"
}

# 512-byte clusters: the smallest FAT32 card that has them.
image_fat32_noboot_512() {
    local img=$work/fat32-noboot-512.img
    truncate -s 40M "$img"
    fat_at "$img" 0 81920 32 NOBOOT512 -s 1 -i 51251251
    fill_nested_card "$img" "$work/noboot512"
    finish_without_boot fat32-noboot-512 "$img"
}

# 4 KiB clusters: FAT32 needs 65525 clusters, so 260 MiB, nearly all of it free.
image_fat32_noboot_4k() {
    local img=$work/fat32-noboot-4k.img
    truncate -s 260M "$img"
    fat_at "$img" 0 532480 32 NOBOOT4K -s 8 -i 40964096
    fill_nested_card "$img" "$work/noboot4k"
    finish_without_boot fat32-noboot-4k "$img"
}

extra+=(fat32_noboot_512 fat32_noboot_4k)
