# Carving images (sourced by make-images.sh). Each has a .truth beside it:
# one line per file a carver should find, as carve-plant.py writes it.
#
# Office documents are written by LibreOffice (libreoffice-writer-nogui and
# libreoffice-calc-nogui; left out of scripts/setup.sh for their size: only
# remaking these images needs them), MP3 by lame, restart markers and
# sequential multi-scan JPEGs by jpegtran (libjpeg-turbo-progs).

office_docs() {  # office_docs FOLDER : report.doc (~130 KB), letter.doc, report.docx, notes.odt, table.xls, table.xlsx
    local d=$1 i
    command -v soffice >/dev/null || { echo "soffice missing: apt-get install libreoffice-writer-nogui libreoffice-calc-nogui" >&2; return 1; }
    mkdir -p "$d/src"
    pattern report 120000 "$d/src/report.txt"
    pattern letter 30000 "$d/src/letter.txt"
    pattern notes 20000 "$d/src/notes.txt"
    { echo "month,income,costs"; for i in $(seq 1 400); do echo "$i,$((i * 37 % 1000)),$((i * 53 % 700))"; done; } >"$d/src/table.csv"
    # Fixed document dates; a profile of its own so that no user setting leaks in.
    convert_to() {  # convert_to FORMAT FILE...
        local format=$1
        shift
        env HOME="$d/home" SOURCE_DATE_EPOCH=1700000000 TZ=UTC soffice --headless --convert-to "$format" \
            --outdir "$d" "$@" >/dev/null 2>&1
    }
    convert_to doc "$d/src/report.txt" "$d/src/letter.txt"
    convert_to docx "$d/src/report.txt"
    convert_to odt "$d/src/notes.txt"
    convert_to xls "$d/src/table.csv"
    convert_to xlsx "$d/src/table.csv"
    for i in report.doc letter.doc report.docx notes.odt table.xls table.xlsx; do
        [ -s "$d/$i" ] || { echo "LibreOffice did not write $i" >&2; return 1; }
    done
}

# Files of every structured type between other data (lines of text, and some
# noise): a VBR MP3 with its ID3 tags and Xing frame, JPEGs of every kind the walk must take whole
# (restart markers, progressive, grey, 4:4:4, three sequential scans), a JPEG
# in two pieces with noise between them, one with a whole JPEG between its
# pieces, one whose tail is overwritten, Office and OpenDocument files, and a
# JPEG cut by the image's end.
image_carve_mixed() {
    local img=$work/carve-mixed.img p=$work/carve-parts
    mkdir -p "$p"
    python3 - "$p/tone.wav" <<'PY'
import math, struct, sys, wave
w = wave.open(sys.argv[1], 'wb')
w.setnchannels(1); w.setsampwidth(2); w.setframerate(22050)
w.writeframes(b''.join(struct.pack('<h', int(8000 * math.sin(2 * math.pi * 440 * i / 22050))) for i in range(22050 * 2)))
w.close()
PY
    lame --quiet -V 5 --tt "Test tone" --ta Tarnwell --add-id3v2 "$p/tone.wav" "$p/tone.mp3"
    photo 41 "$p/plain.jpg"
    photo 42 "$p/base42.jpg"
    jpegtran -restart 5B -outfile "$p/restart.jpg" "$p/base42.jpg"
    convert -seed 43 -size 320x240 plasma:fractal -quality 85 -interlace JPEG "$p/progressive.jpg"
    convert -seed 44 -size 200x150 plasma:fractal -colorspace Gray -quality 80 "$p/gray.jpg"
    convert -seed 45 -size 160x120 plasma:fractal -quality 90 -sampling-factor 1x1 "$p/full.jpg"
    printf '0;\n1;\n2;\n' >"$p/scans.txt"
    photo 46 "$p/base46.jpg"
    jpegtran -scans "$p/scans.txt" -outfile "$p/scans.jpg" "$p/base46.jpg"
    convert -seed 47 -size 480x360 plasma:fractal -quality 85 "$p/split.jpg"
    photo 48 "$p/outer.jpg"
    convert -seed 49 -size 120x90 plasma:fractal -quality 85 "$p/inner.jpg"
    photo 50 "$p/overwritten.jpg"
    photo 51 "$p/tail.jpg"
    local f
    for f in "$p"/*.jpg; do djpeg "$f" >/dev/null || { echo "djpeg refuses $f" >&2; return 1; }; done
    office_docs "$p"
    python3 "$here/carve-plant.py" "$p" "$img" "$here/carve-mixed.truth"
    xz -9 -T1 -c "$img" >"$here/carve-mixed.img.xz"
    echo "made carve-mixed ($(du -h "$here/carve-mixed.img.xz" | cut -f1) packed)"
}

# A small NTFS volume holding Office documents, as a user's stick would: the
# compound files must end at their own end, not run to the volume's.
image_carve_office() {
    local img=$work/carve-office.img d=$work/office
    office_docs "$d"
    ntfs_new "$img" 4M 4096 OFFICE
    mkdir -p "$mnt/Documents"
    cp "$d/report.doc" "$d/letter.doc" "$d/report.docx" "$d/table.xls" "$mnt/Documents/"
    find "$mnt" -exec touch -h -d "2024-02-01 10:00:00" {} + 2>/dev/null || true
    unmount
    finish carve-office "$img"
    # Where each document lies: its bytes are found whole in the image.
    python3 - "$img" "$d" >"$here/carve-office.truth" <<'PY'
import hashlib, sys
image = open(sys.argv[1], 'rb').read()
for name, kind in (('report.doc', 'doc'), ('letter.doc', 'doc'), ('report.docx', 'docx'), ('table.xls', 'xls')):
    data = open(sys.argv[2] + '/' + name, 'rb').read()
    at = image.find(data)
    assert at >= 0 and image.find(data, at + 1) < 0, name + ' is not in the image once, whole'
    print(at, len(data), kind, 'ok', hashlib.sha256(data).hexdigest())
PY
}

extra+=(carve_mixed carve_office)
