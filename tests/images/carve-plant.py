#!/usr/bin/env python3
"""Lays out the carving image: files of every structured type between other
data, some whole, one in two pieces with other data between them, one whose
tail other data has overwritten, one cut by the end of the image.

    carve-plant.py PARTS IMAGE TRUTH

PARTS holds the files the layout names. TRUTH gets one line per file a carver
should find: offset length type status sha256 [pieces: start+length,...];
status is ok or partial (the part that survives, found with --keep-partial).
"""
import hashlib, os, random, sys

parts, image, truth = sys.argv[1:]
rng = random.Random(20261213)
out = bytearray()
lines = []


def read(name):
    with open(os.path.join(parts, name), 'rb') as f:
        return f.read()


def pad():
    out.extend(b'\0' * (-len(out) % 512))


def text(n, tag):
    """Other data that no signature matches: numbered lines."""
    chunk = b''.join(b'%s line %08d of the other data\n' % (tag.encode(), i) for i in range(n // 30 + 1))
    out.extend(chunk[:n])


def record(offset, data, kind, status='ok', pieces=None):
    line = '%d %d %s %s %s' % (offset, len(data), kind, status, hashlib.sha256(data).hexdigest())
    if pieces:
        line += ' ' + ','.join('%d+%d' % p for p in pieces)
    lines.append(line)


def put(name, kind):
    pad()
    data = read(name)
    record(len(out), data, kind)
    out.extend(data)


def split(name, kind, fraction, between):
    """The file in two pieces, the first ending at a sector boundary, with
    between() writing the other data that separates them."""
    pad()
    data = read(name)
    cut = int(len(data) * fraction) // 512 * 512
    first = len(out)
    out.extend(data[:cut])
    between()
    pad()
    second = len(out)
    out.extend(data[cut:])
    record(first, data, kind, pieces=[(first, cut), (second, len(data) - cut)])


text(40000, 'lead')
put('tone.mp3', 'mp3')
text(3000, 'gap')
for name in ('plain.jpg', 'restart.jpg', 'progressive.jpg', 'gray.jpg', 'full.jpg', 'scans.jpg'):
    put(name, 'jpg')
    text(700 + rng.randrange(2000), 'gap')
# Noise and text between the pieces: the noise has end markers of its own.
split('split.jpg', 'jpg', 0.4, lambda: (out.extend(rng.randbytes(6144)), text(2560, 'between')))
# A whole picture between the pieces of another.
split('outer.jpg', 'jpg', 0.5, lambda: put('inner.jpg', 'jpg'))
text(1000, 'gap')
# Other data written over the tail of a picture, from a sector boundary on.
pad()
data = read('overwritten.jpg')
keep = len(data) // 2 // 512 * 512
record(len(out), data[:keep], 'jpg', 'partial')
out.extend(data[:keep])
text(20000, 'over')
for name, kind in (('report.docx', 'docx'), ('notes.odt', 'odt'), ('table.xlsx', 'xlsx'),
                   ('report.doc', 'doc'), ('letter.doc', 'doc'), ('table.xls', 'xls')):
    put(name, kind)
    text(1500, 'gap')
# The image ends inside a picture's data.
pad()
data = read('tail.jpg')
keep = len(data) * 3 // 5
record(len(out), data[:keep], 'jpg', 'partial')
out.extend(data[:keep])

with open(image, 'wb') as f:
    f.write(out)
with open(truth, 'w') as f:
    f.write('\n'.join(lines) + '\n')
