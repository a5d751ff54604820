"""What a recording, its layer files and its track hold, judged by their records against what the
simulated unit sent, and against each other once the recording is finished.

A recording (.gpr2): a header (its trace count at 24, samples at 28, label count at 32, the
file's creation time at 80), the gain curve, then records of 44 bytes of trace header and the
samples; once finished, its header counts them, and after them come its photo block (a count, 24
bytes per photo, the JPEG bytes' length and the bytes) and its labels (48 bytes each).
A layer file (.ldt): its record count (0 until it is closed), 3, 4, the time range, the
radargram's name (a length byte and the name), records of 164 bytes (four segments, the surface
first), and once closed its closing names (0, then four times 1, a length byte and a name).
A track (.gps): a line per position, "YYYY:MM:DD<TAB>hh:mm:ss.zzz<TAB>LAT<TAB>N<TAB>LON<TAB>E", in
the local time of the trace it was written with, and marker lines "M<TAB>...".
"""
import re
import struct
import time
import zlib

GAIN_CURVE = 1536
TRACE_HEADER = 44
LABEL_RECORD = 48
PHOTO_RECORD = 24
LAYER_RECORD = 164
# Each of a layer record's four segments by its colour and layer number (CLdtWriter::record).
LAYER_SEGMENTS = ((0xFF0000, 0), (0x00FF00, 2), (0x00FFFF, 3), (0xFF0000, 1))


def layer_record(data, pos):
    """Whether a layer record of the trackers' begins at `pos`: four segments, the surface first."""
    return (struct.unpack_from("<i", data, pos)[0] == 4 and struct.unpack_from("<ii", data, pos + 4)[0:2] == (0, 1)
            and all(struct.unpack_from("<ii", data, pos + 4 + 40 * j + 8) == segment
                    for j, segment in enumerate(LAYER_SEGMENTS)))
# The unit's positions (vx_radarsim --gps-moving): both coordinates move by the same millionths.
UNIT_LATITUDE, UNIT_LONGITUDE = 55.751244, 37.618423
# FILETIME (100 ns since 1601) of the Unix epoch.
EPOCH_FILETIME = 116444736000000000


def zero_tail(data):
    """Where the zeros that end the file begin."""
    return len(data.rstrip(b"\0"))


def recording_layout(data):
    """Where a recording's parts lie: None before its header is whole."""
    if len(data) < GAIN_CURVE or data[:4] == b"\0\0\0\0":
        return None
    flags, count, samples, labels = struct.unpack_from("<iiii", data, 20)
    if samples <= 0 or samples > 65536:
        return None
    record = TRACE_HEADER + 4 * samples
    start = GAIN_CURVE + 4 * samples
    fitting = max(0, (len(data) - start) // record)
    return {"flags": flags, "count": count, "samples": samples, "labels": labels, "record": record,
            "start": start, "records": min(fitting, count) if 0 < count <= fitting else fitting}


def tail_state(data, at, labels):
    """The photo block and labels after a finished recording's records: their photo and label ids,
    as (labels, photos), or None when the bytes there are not that."""
    photo_ids = set()
    if at + 4 > len(data):
        return None
    photos = struct.unpack_from("<i", data, at)[0]
    at += 4
    if photos < 0 or at + photos * PHOTO_RECORD > len(data):
        return None
    if photos:
        photo_ids = {struct.unpack_from("<i", data, at + k * PHOTO_RECORD)[0] for k in range(photos)}
        at += photos * PHOTO_RECORD
        if at + 4 > len(data):
            return None
        size = struct.unpack_from("<i", data, at)[0]
        at += 4 + size
    if labels < 0 or at + labels * LABEL_RECORD != len(data):
        return None
    label_ids = {struct.unpack_from("<i", data, at + k * LABEL_RECORD)[0] for k in range(labels)}
    return label_ids, photo_ids


def stop_tail_state(data, at):
    """What a stop writes after the records, as tail_state, where the header does not count the
    labels yet: the photo block and as many whole labels as end the file."""
    if at + 4 > len(data):
        return None
    photos = struct.unpack_from("<i", data, at)[0]
    end = at + 4
    if photos < 0 or end + photos * PHOTO_RECORD > len(data):
        return None
    if photos:
        end += photos * PHOTO_RECORD
        if end + 4 > len(data):
            return None
        end += 4 + struct.unpack_from("<i", data, end)[0]
    if end > len(data) or (len(data) - end) % LABEL_RECORD:
        return None
    return tail_state(data, at, (len(data) - end) // LABEL_RECORD)


class Recording:
    """A recording judged by its records: `state` is "whole N" when each of its N whole records is
    a trace the simulator sent (its tag: channel and trace number), each after the one of its
    channel before it (or, recorded by the odometer, the same again), with the samples sent for it (their CRC-32, `sent`: tag -> sum) and a
    trace header that says what the unit sent (the channel, its locator words or none, a time
    that does not go back); otherwise what is wrong. A record cut short at its end, or blocks of
    zeros after its records (a power loss's unwritten blocks), are no records yet. Once its
    header counts its records (`finished`), what follows them must be its labels and photos, and
    every label and photo a record names must be there."""

    def __init__(self, path, sent, repeats=False):
        # By the odometer a trace is recorded again where the distance passes two steps at once.
        self.repeats = repeats
        with open(path, "rb") as f:
            data = f.read()
        self.judge(data, sent, counted=True)

    @staticmethod
    def checks(data, at, samples, values, tag, sent):
        """Whether a record is a trace the unit sent, with its samples."""
        return (tag in sent and all(v == int(v) and -32768 <= v <= 32767 for v in values)
                and zlib.crc32(struct.pack("<%dh" % samples, *(int(v) for v in values))) == sent[tag])

    def judge(self, data, sent, counted):
        self.finished = False
        self.records = 0
        # A record after the whole ones whose samples the zeros of a power loss begin in, but
        # whose trace header is whole (1), or none (0).
        self.in_zeros = 0
        self.per_channel = {}
        self.times = []
        layout = recording_layout(data)
        if layout is None:
            # Its header not written whole yet: no record either, unless the header is zeros
            # over what is more than a header.
            self.state = "whole 0" if len(data) < GAIN_CURVE or not any(data[GAIN_CURVE:]) else "no header"
            return
        samples, record, start = layout["samples"], layout["record"], layout["start"]
        count = layout["count"] if counted else 0
        if count < 0 or (count > 0 and start + count * record > len(data)):
            self.state = "the header counts %d traces, the file holds %d" % (
                count, max(0, (len(data) - start) // record))
            return
        whole = count if count > 0 else max(0, (len(data) - start) // record)
        previous, time_before = {}, {}
        labels, photos = set(), set()
        zeros = zero_tail(data)
        for k in range(whole):
            at = start + k * record
            values = struct.unpack_from("<%df" % samples, data, at + TRACE_HEADER)
            tag = (int(values[0]) - 0x7A00, int(values[1]) & 0xFFFF)
            # A record that fails where the zeros that end the file begin (a power loss's
            # unwritten blocks, its length on the disk before its data) is no record yet, nor is
            # any after it.
            if count == 0 and zeros < at + record and not self.checks(data, at, samples, values, tag, sent):
                whole = k
                # Its trace header may still be whole: a reader, which cannot know what was sent,
                # may take it for a record.
                self.in_zeros = 1 if struct.unpack_from("<i", data, at + 24)[0] != 0 else 0
                break
            if count == 0 and k > 0 and not self.checks(data, at, samples, values, tag, sent) \
                    and stop_tail_state(data, at) is not None:
                # A stop cut short between its photo block and labels and the header that counts
                # the records before them.
                whole = k
                break
            if tag not in sent:
                self.state = "record %d is no trace sent (%s)" % (k, tag)
                return
            channel_before = previous.get(tag[0])
            allowed = ((channel_before + 1) & 0xFFFF,) + ((channel_before,) if self.repeats else ()) \
                if channel_before is not None else ()
            if channel_before is not None and tag[1] not in allowed:
                self.state = "record %d follows trace %d of channel %d with trace %d" % (k, channel_before, tag[0],
                                                                                       tag[1])
                return
            previous[tag[0]] = tag[1]
            if any(v != int(v) or not -32768 <= v <= 32767 for v in values):
                self.state = "record %d holds a sample the unit cannot send" % k
                return
            if zlib.crc32(struct.pack("<%dh" % samples, *(int(v) for v in values))) != sent[tag]:
                self.state = "record %d holds other samples than trace %d sent" % (k, tag[1])
                return
            time_at, _, _, _, _, channel, label, label_word, photo, ti_word = struct.unpack_from("<Q9i", data, at)
            # The locator words are the unit's answer's (a streamed trace carries none); the
            # label and photo are the operator's.
            if (channel not in (tag[0], 11 * tag[0]) or label < 0 or photo < 0 or label_word not in (0, 700 << 16)
                    or ti_word & ~3 not in (0, (600 << 16) + 500) or time_at < time_before.get(tag[0], 0)
                    or time_at == 0):
                self.state = "record %d's trace header is not what trace %d was recorded with" % (k, tag[1])
                return
            time_before[tag[0]] = time_at
            self.per_channel[tag[0]] = self.per_channel.get(tag[0], 0) + 1
            if tag[0] == 1:
                self.times.append(time_at)
            if label:
                labels.add(label)
            if photo:
                photos.add(photo)
        self.records = whole
        if count > 0:
            tail = tail_state(data, start + count * record, layout["labels"])
            if tail is None:
                # Not finished, then: records may follow those its header counts so far.
                self.judge(data, sent, counted=False)
                if self.state.startswith("whole ") and self.records < count:
                    self.state = "the bytes after its %d counted records are no labels and photos" % count
                return
            if not labels <= tail[0] or not photos <= tail[1]:
                self.state = "its records name labels or photos it does not hold (%s)" % ", ".join(
                    str(i) for i in sorted((labels - tail[0]) | (photos - tail[1])))
                return
            self.finished = True
        self.state = "whole %d" % whole


def recording_state(path, sent, repeats=False):
    return Recording(path, sent, repeats).state


def layer_layout(data):
    """Where a layer file's parts lie: None before its header is whole."""
    if len(data) < 17 or len(data) < 17 + data[16]:
        return None
    count = struct.unpack_from("<i", data, 0)[0]
    start = 17 + data[16]
    # A record the zeros that end the file begin in (a power loss's unwritten blocks) is none.
    zeros = zero_tail(data)
    records, pos = 0, start
    while pos + LAYER_RECORD <= len(data) and struct.unpack_from("<i", data, pos)[0] == 4:
        if zeros < pos + LAYER_RECORD and not layer_record(data, pos):
            break
        records, pos = records + 1, pos + LAYER_RECORD
    return {"count": count, "start": start, "record": LAYER_RECORD, "records": records, "end": pos,
            "name": data[17:start].decode("latin-1"), "zeros": zeros}


def closing_names(data, at):
    """Whether a layer file's closing names begin at `at` and end it."""
    if at + 4 > len(data) or struct.unpack_from("<i", data, at)[0] != 0:
        return False
    at += 4
    for _ in range(4):
        if at + 5 > len(data) or struct.unpack_from("<i", data, at)[0] != 1:
            return False
        at += 5 + data[at + 4]
    return at == len(data)


def layer_state(path, radargram=None):
    """A recording's layer file, judged by its records: "whole N" when its header is whole, names
    the recording, and each of its N whole records is one of the trackers' (four segments, the
    surface first), followed by nothing, a record cut short or zeros (not closed: its header
    counts none), or by its closing names and nothing else; "whole N closed" when its header
    counts its N records and its closing names follow them."""
    with open(path, "rb") as f:
        data = f.read()
    layout = layer_layout(data)
    if layout is None or not any(data):
        # A file of zeros: a power loss before its first flush.
        # Its header not written whole yet: no record either.
        return "whole 0"
    if radargram is not None and layout["name"] != radargram:
        return "names the radargram %s" % layout["name"]
    start, records, end = layout["start"], layout["records"], layout["end"]
    for k in range(records):
        if not layer_record(data, start + k * LAYER_RECORD):
            return "record %d is no layer record" % k
    closed = closing_names(data, end)
    rest = data[end:max(end, layout["zeros"])]
    if layout["count"] == 0:
        if closed or len(rest) < LAYER_RECORD or not any(rest):
            return "whole %d" % records
        return "bytes after record %d are neither a record nor the closing names" % records
    if layout["count"] != records or not closed:
        return "its header counts %d records, it holds %d%s" % (layout["count"], records,
                                                                 "" if closed else " and no closing names after them")
    return "whole %d closed" % records


def local_ms(text):
    """A track line's local time "YYYY:MM:DD<TAB>hh:mm:ss.zzz" in ms since the epoch."""
    stamp = time.mktime(time.strptime(text[:19], "%Y:%m:%d\t%H:%M:%S"))
    return int(round(stamp)) * 1000 + int(text[20:23])


def filetime_ms(filetime):
    return (filetime - EPOCH_FILETIME) // 10000


def track_state(path, recording=None):
    """A track, judged by its lines: "whole N" when each whole line is a position the unit reports
    or a marker, the positions' times not going back; with the recording it goes with (a
    Recording), no position before its first trace, and, once it is finished, none after its
    last. Zeros after its lines (a power loss's unwritten blocks) are no line yet."""
    with open(path, "rb") as f:
        data = f.read()
    lines = data.rstrip(b"\0").split(b"\n")[:-1] if any(data) else []
    before = None
    first = last = None
    if recording is not None and recording.times:
        first, last = filetime_ms(recording.times[0]), filetime_ms(recording.times[-1])
    for k, line in enumerate(lines):
        if line.startswith(b"M\t"):
            continue
        m = re.match(rb"^(\d{4}:\d\d:\d\d\t\d\d:\d\d:\d\d\.\d{3})\t([-0-9.e+]+)\tN\t([-0-9.e+]+)\tE\r?$", line)
        if not m:
            return "line %d is no position" % k
        latitude, longitude = float(m.group(2)), float(m.group(3))
        if abs((latitude - UNIT_LATITUDE) - (longitude - UNIT_LONGITUDE)) > 2e-6 or latitude < UNIT_LATITUDE:
            return "line %d is no position the unit reported" % k
        at = local_ms(m.group(1).decode())
        if before is not None and at < before:
            return "line %d goes back in time" % k
        before = at
        if first is not None and at < first - 1:
            return "line %d is before the recording's first trace" % k
        if recording is not None and recording.finished and last is not None and at > last + 1:
            return "line %d is %.1f s after the recording's last trace" % (k, (at - last) / 1000.0)
    return "whole %d" % len(lines)


def consistent(found, recording, layers):
    """A finished recording against its layer files (name -> (state, channel)): each is closed and
    holds a record for every trace of its channel. Returns what is wrong of each, by name."""
    wrong = {}
    if recording is None or not recording.finished:
        return wrong
    for name, channel in layers.items():
        state = found.get(name)
        if not isinstance(state, str) or not state.startswith("whole "):
            continue
        traces = recording.per_channel.get(channel, 0)
        if not state.endswith(" closed") or int(state.split()[1]) != traces:
            wrong[name] = "%s records%s beside a finished recording of %d traces on channel %d" % (
                state.split()[1], " (closed)" if state.endswith(" closed") else ", not closed,", traces, channel)
    return wrong



def wav_state(path):
    """A voice note: "whole N" when it is a WAV file of 8 kHz sound whose header counts its N bytes
    of sound, or counts none (written so as the note starts: a note cut short is an empty sound)."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 46 or not any(data):
        return "whole 0"
    if data[:4] != b"RIFF" or data[8:16] != b"WAVEfmt ":
        return "no WAV header"
    rate = struct.unpack_from("<I", data, 24)[0]
    size = struct.unpack_from("<I", data, 42)[0]
    if rate != 8000 or data[38:42] != b"data":
        return "no voice note's WAV header"
    if size != 0 and size != len(data) - 46:
        return "its header counts %d bytes of sound, it holds %d" % (size, len(data) - 46)
    return "whole %d" % size


# A label as the recording's label log holds it: the label record of the radargram's format.
LABEL_RECORD = 48


def label_log_state(path):
    """A recording's label log, appended a label at a time: "whole N" for its N whole labels before
    the zeros that may end it (blocks a power loss did not let reach the disk) and a label cut
    short; a label of zeros with labels after it is no log the recording wrote."""
    with open(path, "rb") as f:
        data = f.read()
    labels = len(data) // LABEL_RECORD
    while labels and not any(data[(labels - 1) * LABEL_RECORD:labels * LABEL_RECORD]):
        labels -= 1
    if any(not any(data[k * LABEL_RECORD:(k + 1) * LABEL_RECORD]) for k in range(labels)):
        return "a label log with a label of zeros"
    return "whole %d" % labels


def report_state(path):
    """A road report (a web page or a workbook), written whole at once: "whole" when it holds
    something and its end is no block of zeros (a power loss's unwritten blocks)."""
    with open(path, "rb") as f:
        data = f.read()
    if not data or not any(data[-512:]):
        return "an empty report" if not data else "a report ending in zeros"
    if path.endswith(".htm") and b"</html>" not in data[-64:].lower():
        return "a web page cut short"
    return "whole report"


def panorama_state(path):
    """A panorama, written by the camera library as the recording stops: "whole" when it holds
    something and ends in no block of zeros."""
    with open(path, "rb") as f:
        data = f.read()
    if not data or not any(data[-512:]):
        return "an empty panorama" if not data else "a panorama ending in zeros"
    return "whole panorama"
