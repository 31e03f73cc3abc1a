# NTFS images beyond the basic ones: hard links, named streams, and deleted
# files whose folder is gone. Sourced by make-images.sh.

# Windows FILETIME of a UTC date, as 16 hex digits.
filetime_hex() { printf '%016x' $(( ($(date -u -d "$1" +%s) + 11644473600) * 10000000 )); }

# Creation, modification and access time of every entry under the paths. The
# MFT change time is the clock's: ntfs-3g sets it on every change.
ntfs_times() {  # ntfs_times DATE PATH...
    local v
    v=0x$(filetime_hex "$1")$(filetime_hex "$1")$(filetime_hex "$1")
    shift
    find "$@" -exec setfattr -h -n system.ntfs_times_be -v "$v" {} + 2>/dev/null || true
}

# icat's bytes of every $DATA stream fls lists, named ones and those of folders
# included, and of the files fls finds no folder for ($OrphanFiles): "md5
# inode path" per line, system files left out.
ntfs_stream_sums() {  # ntfs_stream_sums NAME IMAGE
    fls -r -p "$2" | sed -n 's/^[rd-]\/r \(\* \)\{0,1\}\([0-9]*-128-[0-9]*\):\t\(.*\)$/\2\t\3/p' |
        grep -v -P '\t(\$(?!OrphanFiles/)|.*/\.:)' | while IFS=$'\t' read -r inode path; do
            printf '%s %s %s\n' "$(icat "$2" "$inode" | md5sum | cut -d' ' -f1)" "$inode" "$path"
        done >"$here/$1.sums"
}

# Hard links (one file with 30 names, in two folders), named streams (small,
# resident, on a folder, 1 MiB, on a hard-linked and on a deleted file), and a
# deleted folder whose record a new file took over, so that its files' folder
# is gone.
image_ntfs_links() {
    local img=$work/ntfs-links.img
    truncate -s 16M "$img"
    mkntfs -F -Q -q -s 512 -p 0 -H 255 -S 63 -c 4096 -L LINKS "$img" 2>/dev/null
    mkdir -p "$work/mnt"
    ntfs-3g -o streams_interface=windows "$img" "$work/mnt"
    mnt=$work/mnt
    local m=$mnt i
    # First, so that its records are the lowest: a folder with files and a
    # subfolder, deleted below; a later mount reuses the lowest free records.
    mkdir -p "$m/doomed/deeper"
    pattern doomedfirst 700 "$m/doomed/first.txt"
    pattern doomedsecond 6000 "$m/doomed/second.txt"
    pattern doomedthird 20000 "$m/doomed/third.txt"
    pattern doomeddeep 4500 "$m/doomed/deeper/deep.txt"
    printf 'the host file\n' >"$m/host.txt"
    printf '[ZoneTransfer]\r\nZoneId=3\r\n' >"$m/host.txt:Zone.Identifier"
    mkdir "$m/ads"
    printf 'a secret kept on a folder\n' >"$m/ads:secret.txt"
    pattern bigmain 5000 "$m/big.bin"
    pattern blob 1048576 "$m/big.bin:blob"
    pattern second 9000 "$m/big.bin:second"
    mkdir "$m/linked" "$m/other"
    printf 'one file, thirty names\n' >"$m/linked/target.txt"
    printf 'a stream every name shows\n' >"$m/linked/target.txt:note"
    for i in $(seq -w 1 25); do ln "$m/linked/target.txt" "$m/linked/hardlink-$i.txt"; done
    for i in 1 2 3 4; do ln "$m/linked/target.txt" "$m/other/alias-$i.txt"; done
    # Two names, one of them unlinked again.
    printf 'two names, then one\n' >"$m/linked/pair-a.txt"
    ln "$m/linked/pair-a.txt" "$m/linked/pair-b.txt"
    rm "$m/linked/pair-b.txt"
    # A deleted file that had a stream.
    pattern gonemain 3000 "$m/gone-with-stream.txt"
    pattern gonestream 7000 "$m/gone-with-stream.txt:hidden"
    ntfs_times "2024-06-01 12:00:00" "$m"
    rm "$m/gone-with-stream.txt"
    rm -rf "$m/doomed"
    unmount
    # A new mount takes the lowest free records: the file takes the folder's,
    # the new folder the subfolder's.
    ntfs-3g -o streams_interface=windows "$img" "$work/mnt"
    mnt=$work/mnt
    printf 'took the old folder record\n' >"$m/newcomer.txt"
    mkdir "$m/newfolder"
    ntfs_times "2024-06-02 12:00:00" "$m/newcomer.txt" "$m/newfolder"
    unmount
    finish ntfs-links "$img"
    ntfs_stream_sums ntfs-links "$img"
    fls -r -m / "$img" >"$here/ntfs-links.body"
}
extra+=(ntfs_links)
