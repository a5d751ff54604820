"""What a recording, its layer file and its track hold, judged by their records."""
import re
import struct
import zlib


def recording_state(path, sent):
    """What a recording holds, judged by its records: "whole N" when each of its N whole records is
    a trace the simulator sent (its tag: channel and trace number), each after the one before, with
    the samples sent for it (their CRC-32, `sent`: tag -> sum) and a trace header that says what
    the unit sent (the channel, its locator words or none, no label, a time that does not go back);
    otherwise what is wrong. A record cut short at the end is no record yet."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 1536:
        # Its header not written whole yet: no record either.
        return "whole 0"
    if data[:4] == b"\0\0\0\0":
        return "no header"
    flags, count, samples = struct.unpack_from("<iii", data, 20)
    if samples <= 0 or samples > 65536:
        return "no header"
    record = 44 + 4 * samples
    start = 1536 + 4 * samples
    whole = max(0, (len(data) - start) // record)
    previous, time_before = None, 0
    for k in range(whole):
        at = start + k * record
        values = struct.unpack_from("<%df" % samples, data, at + 44)
        tag = (int(values[0]) - 0x7A00, int(values[1]) & 0xFFFF)
        if tag not in sent:
            return "record %d is no trace sent (%s)" % (k, tag)
        if previous is not None and tag[1] != (previous + 1) & 0xFFFF:
            return "record %d follows trace %d with trace %d" % (k, previous, tag[1])
        previous = tag[1]
        if any(v != int(v) or not -32768 <= v <= 32767 for v in values):
            return "record %d holds a sample the unit cannot send" % k
        if zlib.crc32(struct.pack("<%dh" % samples, *(int(v) for v in values))) != sent[tag]:
            return "record %d holds other samples than trace %d sent" % (k, tag[1])
        time_at, _, _, _, _, channel, label, label_word, photo, ti_word = struct.unpack_from("<Q9i", data, at)
        # The locator words are the unit's answer's (a streamed trace carries none).
        if (channel not in (tag[0], 11 * tag[0]) or label != 0 or photo != 0 or label_word not in (0, 700 << 16)
                or ti_word & ~3 not in (0, (600 << 16) + 500) or time_at < time_before or time_at == 0):
            return "record %d's trace header is not what trace %d was recorded with" % (k, tag[1])
        time_before = time_at
    return "whole %d" % whole


def layer_state(path):
    """A recording's layer file, judged by its records: "whole N" when its header is whole and
    each of its N whole records is one of the trackers' (four segments, the surface first),
    followed by nothing, a record cut short, or the closing names."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 17 or len(data) < 17 + data[16]:
        # Its header not written whole yet: no record either.
        return "whole 0"
    pos, whole = 17 + data[16], 0
    while pos + 164 <= len(data) and struct.unpack_from("<i", data, pos)[0] == 4:
        if struct.unpack_from("<iiii", data, pos + 4) != (0, 1, 0xFF0000, 0):
            return "record %d is no layer record" % whole
        pos, whole = pos + 164, whole + 1
    if pos + 4 <= len(data) and struct.unpack_from("<i", data, pos)[0] != 0 and len(data) - pos >= 164:
        return "bytes after record %d are neither a record nor the closing names" % whole
    return "whole %d" % whole


def track_state(path):
    """A track, judged by its lines: "whole N" when each whole line is a position or a marker."""
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")[:-1]
    for k, line in enumerate(lines):
        if not re.match(rb"^\d{4}:\d\d:\d\d\t\d\d:\d\d:\d\d\.\d{3}\t", line):
            return "line %d is no position" % k
    return "whole %d" % len(lines)
