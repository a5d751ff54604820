#!/usr/bin/python3
"""Compares a radargram file before and after the track editor saved it.

Independent reader of the file layout: little-endian header (version at 4, flags at 20,
record count at 24, samples at 28), records from 1536 + 4 * samples, each 11 (version 2) or
9 int32 words followed by the samples. Prints OK when the only bytes that differ are the start
longitude and latitude (56..71), the start angle (408..409) and words 3, 4, 5 (X, Y, Z) of the
records, and when the two records of each position of a two-channel file carry the same X, Y, Z.

The files are compared with NumPy a block at a time: a radargram of hundreds of megabytes takes
a second or so, and the memory stays a few blocks whatever the file's size.
"""
import struct
import sys

import numpy as np

BLOCK = 1 << 24

before = np.memmap(sys.argv[1], dtype=np.uint8, mode='r')
after = np.memmap(sys.argv[2], dtype=np.uint8, mode='r')
problems = []
if len(before) != len(after):
    problems.append('size %d -> %d' % (len(before), len(after)))
head = bytes(before[:36])
version, = struct.unpack_from('<i', head, 4)
flags, count, samples = struct.unpack_from('<iii', head, 20)
words = 11 if version == 2 else 9
record = 4 * words + 4 * samples
start = 1536 + 4 * samples
end = start + count * record


def allowed(offsets):
    """Whether each of the byte offsets may differ."""
    header = ((offsets >= 56) & (offsets < 72)) | (offsets == 408) | (offsets == 409)
    inside = (offsets >= start) & (offsets < end)
    within = (offsets - start) % record
    return header | (inside & (within >= 12) & (within < 24))


common = min(len(before), len(after))
first_bad = None
start_position_changed = False
for at in range(0, common, BLOCK):
    upto = min(at + BLOCK, common)
    changed = np.flatnonzero(before[at:upto] != after[at:upto]).astype(np.int64) + at
    if changed.size == 0:
        continue
    if np.any((changed >= 56) & (changed < 72)):
        start_position_changed = True
    bad = changed[~allowed(changed)]
    if bad.size:
        # The start position lies in the first block, which is always looked at whole.
        first_bad = int(bad[0])
        break
if first_bad is not None:
    problems.append('bytes outside the coordinates changed, first at %d' % first_bad)
if not start_position_changed:
    problems.append('start position unchanged')
if flags & 0x400 and count >= 2 and len(after) >= end:
    # X, Y, Z (words 3..5) of every record; the two records of a position are neighbours.
    records = np.ndarray((count // 2, 2, record // 4), dtype='<i4', buffer=after, offset=start)
    xyz = records[:, :, 3:6]
    differ = np.flatnonzero(np.any(xyz[:, 0, :] != xyz[:, 1, :], axis=1))
    if differ.size:
        k = int(differ[0])
        problems.append('position %d: %s and %s' % (k, tuple(int(v) for v in xyz[k, 0]), tuple(int(v) for v in xyz[k, 1])))
print('OK' if not problems else '; '.join(problems))
