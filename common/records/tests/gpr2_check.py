#!/usr/bin/python3
"""Independent reader of a .gpr2 file for the writer's tests.

Parses the file with struct from the published layout alone and prints a JSON summary; exits
with status 1 and a message when the layout is inconsistent (sizes, counts, offsets)."""
import json
import struct
import sys


def fail(msg):
    print(msg, file=sys.stderr)
    sys.exit(1)


def main(path):
    data = open(path, 'rb').read()
    if len(data) < 1536:
        fail('shorter than the fixed part')
    (magic, version, _r8, _r12, _r16, flags, traces, samples, labels, tall, eps, step,
     sv_lo, sv_hi) = struct.unpack_from('<Ii3i5ifi2i', data, 0)
    lon, lat, _r72 = struct.unpack_from('<3d', data, 56)
    created, ended = struct.unpack_from('<2Q', data, 80)
    base, _r100, sig, c108, gscale, _r116, _r120, c124, c128, mode, info136, info140 = \
        struct.unpack_from('<3i2f7i', data, 96)
    texts = [data[144 + 40 * k:184 + 40 * k] for k in range(6)]
    course, = struct.unpack_from('<h', data, 408)
    if magic != 0xFEDCBA98 or version != 2:
        fail('bad magic or version')
    # Bytes 416-511 hold the first two label records as a recording made them (or zeros): in a
    # finished file, the same records as the first two at its end.
    start_labels = data[416:512]
    colours = struct.unpack_from('<256I', data, 512)
    if list(colours) != [0xFFFFFF - k * 0x010101 for k in range(256)]:
        fail('colour table is not the grey ramp')
    gain = struct.unpack_from('<%df' % samples, data, 1536)
    pos = 1536 + 4 * samples
    rec = 44 + 4 * samples
    unfinished = traces == 0 and ended == created
    if unfinished:
        traces = (len(data) - pos) // rec
    channels, distances, labelids, photoids, firsts, sums = [], [], [], [], [], []
    for k in range(traces):
        if pos + rec > len(data):
            fail('trace %d runs past the end' % k)
        words = struct.unpack_from('<Q9i', data, pos)
        amps = struct.unpack_from('<%df' % samples, data, pos + 44)
        channels.append(words[5])
        distances.append(words[1])
        labelids.append(words[6])
        photoids.append(words[8])
        firsts.append(amps[0])
        sums.append(sum(amps))
        pos += rec
    result = dict(flags=flags, traces=traces, samples=samples, labels=labels, tall=tall, eps=eps,
                  step=step, startValue=[sv_lo, sv_hi], lon=lon, lat=lat, created=created,
                  ended=ended, base=base, c108=c108, gainScale=gscale, c124=c124, c128=c128,
                  mode=mode, info136=info136, info140=info140, course=course,
                  antenna=texts[0].split(b'\0')[0].hex(), gain=[gain[0], gain[-1]],
                  channels=channels, distances=distances, labelIds=labelids, photoIds=photoids, firsts=firsts,
                  sums=sums, unfinished=unfinished)
    if unfinished:
        result['rest'] = len(data) - pos
        print(json.dumps(result))
        return
    count, = struct.unpack_from('<i', data, pos)
    pos += 4
    photos = []
    if count:
        recs = [struct.unpack_from('<iIHH8Bi', data, pos + 24 * k) for k in range(count)]
        pos += 24 * count
        size, = struct.unpack_from('<i', data, pos)
        pos += 4
        jpeg = data[pos:pos + size]
        if len(jpeg) != size:
            fail('photo images cut short')
        pos += size
        for k, r in enumerate(recs):
            guid = '%08X-%04X-%04X-%02X%02X-%s' % (r[1], r[2], r[3], r[4], r[5],
                                                   ''.join('%02X' % b for b in r[6:12]))
            end = recs[k + 1][12] if k + 1 < count else size
            img = jpeg[r[12]:end]
            photos.append(dict(id=r[0], guid=guid, offset=r[12], length=len(img),
                               jpeg=img[:2] == b'\xff\xd8' and img[-2:] == b'\xff\xd9'))
    result['photos'] = photos
    labelrecs = []
    for k in range(labels):
        lid, colour = struct.unpack_from('<ii', data, pos)
        text = data[pos + 8:pos + 48]
        labelrecs.append(dict(id=lid, colour=colour, text=text.hex()))
        pos += 48
    result['labelRecords'] = labelrecs
    first = data[pos - 48 * labels:pos - 48 * labels + 96] if labels else b''
    for k in range(2):
        kept = start_labels[48 * k:48 * k + 48]
        if any(kept) and labels > k and kept != first[48 * k:48 * k + 48]:
            fail('label record %d beside the header is not label record %d of the file' % (k, k))
    if pos != len(data):
        fail('%d bytes after the last label' % (len(data) - pos))
    print(json.dumps(result))


main(sys.argv[1])
