# FAT images beyond make-images.sh's own (sourced by it).

# A camera card in use for a while: photos, documents, music, long and
# Unicode names and a folder of 200 small files (its directory grows cluster
# by cluster between the files' data), then quick-formatted by mkfs.fat with
# NEW_SPC sectors per cluster and one new file written. The old volume's own
# view of its files is kept first (NAME.before.icat: what the card held).
quickformatted_card() {  # quickformatted_card NAME OLD_SPC NEW_SPC SERIAL
    local name=$1 old=$2 new=$3 serial=$4 img=$work/$1.img src=$work/$1
    truncate -s 66M "$img"
    fat_at "$img" 0 135168 32 OLD_CARD -s "$old" -i "$serial"
    mkdir -p "$src"
    mmd -i "$img" ::DCIM ::DCIM/100MEDIA ::Documents ::Documents/Reisepläne ::Music "::Music/Live at the Hall" \
        "::Small notes"
    local n
    for n in 1 2 3 4 5 6; do
        photo "$((n + 80))" "$src/IMG_000$n.JPG"; stamp "2024-03-0$n 09:1$n:00" "$src/IMG_000$n.JPG"
        mcopy -m -i "$img" "$src/IMG_000$n.JPG" ::DCIM/100MEDIA/
    done
    content q1 5200 "$src/q1"; stamp "2024-03-10 10:00:00" "$src/q1"
    mcopy -m -i "$img" "$src/q1" "::Documents/Quarterly report for the board.txt"
    content q2 1800 "$src/q2"; stamp "2024-03-11 11:00:00" "$src/q2"
    mcopy -m -i "$img" "$src/q2" "::Documents/Reisepläne/Übersicht – Sommer 2024.txt"
    content q3 900 "$src/q3"; stamp "2024-03-12 12:00:00" "$src/q3"
    mcopy -m -i "$img" "$src/q3" "::Documents/README.TXT"
    for n in 1 2 3; do
        pattern "track$n" $((n * 24000)) "$src/t$n"; stamp "2024-03-1$n 18:00:00" "$src/t$n"
        mcopy -m -i "$img" "$src/t$n" "::Music/Live at the Hall/0$n - Track number $n.mp3"
    done
    pattern song 30000 "$src/m1"; stamp "2024-03-14 18:00:00" "$src/m1"
    mcopy -m -i "$img" "$src/m1" "::Music/Ständchen.mp3"
    mkdir -p "$src/notes"
    for n in $(seq -w 1 200); do
        content "n$n" $((100 + 10#$n * 3)) "$src/notes/Note number $n of the day.txt"
        stamp "2024-04-01 08:00:00" "$src/notes/Note number $n of the day.txt"
    done
    mcopy -m -i "$img" "$src/notes/"* "::Small notes/"
    content q4 700 "$src/q4"; stamp "2024-04-02 08:00:00" "$src/q4"
    mcopy -m -i "$img" "$src/q4" "::At the top.txt"
    fsck.fat -n "$img" >/dev/null
    record_icat "$name.before" "$img"
    fat_at "$img" 0 135168 32 NEW_CARD -s "$new" -i "${serial%??}EE"
    content q5 400 "$src/q5"; stamp "2024-05-01 01:01:02" "$src/q5"
    mcopy -m -i "$img" "$src/q5" ::NEW.TXT
    finish "$name" "$img"
    record_icat "$name" "$img"
}

image_fat32_quickformat() { quickformatted_card fat32-quickformat 2 2 51515151; }
image_fat32_quickformat_resized() { quickformatted_card fat32-quickformat-resized 1 2 52525252; }
extra+=(fat32_quickformat fat32_quickformat_resized)

# Data hidden behind volume-label entries: mkfs.fat and mtools write files in
# the root and in a folder, then dd sets their entries' attribute byte to 0x08
# (volume label), which hides them from the usual tools but leaves their
# clusters allocated. The card's own label entry stays first in the root.
image_fat16_hidden_labels() {
    local img=$work/fat16-hidden-labels.img src=$work/hidden
    truncate -s 16M "$img"
    fat_at "$img" 0 32768 16 HIDE_AWAY -s 4 -i 16161616
    mkdir -p "$src"
    mmd -i "$img" ::Docs
    content h1 3000 "$src/h1"; stamp "2024-06-01 10:00:00" "$src/h1"
    mcopy -m -i "$img" "$src/h1" ::SECRET.TXT
    content h2 1200 "$src/h2"; stamp "2024-06-02 10:00:00" "$src/h2"
    mcopy -m -i "$img" "$src/h2" "::Visible notes.txt"
    content h3 5000 "$src/h3"; stamp "2024-06-03 10:00:00" "$src/h3"
    mcopy -m -i "$img" "$src/h3" ::Docs/PLAN.TXT
    content h4 9000 "$src/h4"; stamp "2024-06-04 10:00:00" "$src/h4"
    mcopy -m -i "$img" "$src/h4" "::Docs/Hidden behind a label.bin"
    content h5 700 "$src/h5"; stamp "2024-06-05 10:00:00" "$src/h5"
    mcopy -m -i "$img" "$src/h5" ::Docs/KEEP.TXT
    # fls numbers FAT12/16 entries by their slot from the root directory's start (3 first).
    local bps=512 reserved fats spf root inode path
    reserved=$(get_le "$img" 14 2); fats=$(get_le "$img" 16 1); spf=$(get_le "$img" 22 2)
    root=$(((reserved + fats * spf) * bps))
    for path in SECRET.TXT Docs/PLAN.TXT "Docs/Hidden behind a label.bin"; do
        inode=$(fls -r -p "$img" | awk -F'\t' -v p="$path" '$2 == p { sub(/.* /, "", $1); sub(/:$/, "", $1); print $1 }')
        [ -n "$inode" ] || { echo "no entry for $path" >&2; exit 1; }
        printf '\x08' | dd of="$img" bs=1 seek=$((root + (inode - 3) * 32 + 11)) conv=notrunc status=none
    done
    finish fat16-hidden-labels "$img"
    record_icat fat16-hidden-labels "$img"
    # record_icat leaves label entries out: add those that own bytes.
    local out=$here/fat16-hidden-labels.icat
    fls -r -p -m / "$img" | while IFS='|' read -r _ path inode _ _ _ size _ mtime _ _; do
        case $path in *"(Volume Label Entry)"*) ;; *) continue ;; esac
        [ "$size" -gt 0 ] || continue
        local n=${inode%%-*}
        printf '%s\t0\t%s\t%s\t%s\t%s\t%s\n' "$n" "$size" "$mtime" "$(icat "$img" "$n" | wc -c)" \
            "$(icat "$img" "$n" | md5sum | cut -d' ' -f1)" "${path#/}" >>"$out"
    done
}
extra+=(fat16_hidden_labels)
