"""The sets a writer starts from: surveys of every kind of companion, each set unlike every other in
every file (the seed gives the ground, the track, the layers, the areas, the photo; the gain
profiles, voice notes, panorama and road reports are made from it here), and what lies beside
them that is no file of theirs."""
import io
import math
import os
import struct
import wave
import zlib

from .base import run, write_file


def gain_profile(path, seed):
    """Rewrites the gain profile vx_demogen made (its curve is the same whatever the seed) with
    its points lifted by the seed: a type byte, a slope, then (gain, depth) pairs of doubles."""
    with open(path, "rb") as f:
        data = f.read()
    kind, slope = struct.unpack_from("<Bi", data, 0)
    points = [struct.unpack_from("<dd", data, at) for at in range(5, len(data) - 15, 16)]
    lift = 1.0 + 0.04 * (seed % 11 + 1)
    out = struct.pack("<Bi", kind, slope + seed % 5)
    for gain, depth in points:
        out += struct.pack("<dd", min(1.0, gain * lift), depth)
    write_file(path, out)


def voice_note(seed, number):
    """A voice note as VX_Scan records one: 8 kHz, 8 bits, one channel, a tone of the seed's pitch."""
    buffer = io.BytesIO()
    with wave.open(buffer, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(1)
        w.setframerate(8000)
        pitch = 200 + 37 * seed + 11 * number
        w.writeframes(bytes(128 + int(90 * math.sin(2 * math.pi * pitch * k / 8000)) for k in range(1600)))
    return buffer.getvalue()


def road_report(seed, channel, html):
    """A road report of layer thicknesses per station, as a web page or a table."""
    stations = [(k, 0.1 * (k + seed) + channel, 0.07 * (k * seed % 13) + channel) for k in range(12)]
    if html:
        rows = "".join("<tr><td>%d</td><td>%.2f</td><td>%.2f</td></tr>" % s for s in stations)
        return ("<html><body><h1>Road layers, channel %d</h1><table>%s</table></body></html>\n"
                % (channel, rows)).encode()
    return ("Station\tLayer 1\tLayer 2\n" + "".join("%d\t%.2f\t%.2f\n" % s for s in stations)).encode()


def survey_set(build, path, seed, traces, channels=1):
    """A radargram at `path` (x.gpr2) with every kind of companion a survey has: its track, a gain
    profile, layers and an area per channel (vx_demogen, which puts a photo into the radargram),
    two voice notes, a panorama and a road report per channel."""
    run([os.path.join(build, "tools", "vx_demogen"), "--out", path, "--channels", str(channels), "--traces",
         str(traces), "--samples", "256", "--seed", str(seed)])
    stem = path[:-len(".gpr2")]
    for c in range(1, channels + 1):
        gain_profile("%s.%d.gp" % (stem, c), seed + c)
    for number in (1, 2):
        write_file("%s_%d.wav" % (stem, number), voice_note(seed, number))
    write_file(stem + ".panoPelvar", b"panorama of survey %d\n" % seed * 40)
    for c in range(1, channels + 1):
        mark = "" if channels == 1 else "_%d" % c
        write_file("%s%s.htm" % (stem, mark), road_report(seed, c, True))
        write_file("%s%s.xls" % (stem, mark), road_report(seed, c, False))


def neighbours(build, folder, radargram="z", user="y", own="x"):
    """What lies beside a set and is none of its files: another radargram with its track and a
    voice note (a set of its own, which FileMover moves into its folder as it moves every set), a
    user's files under names a set would have (a voice note and a road report of a radargram that
    is not there), and what a reader set aside from an earlier save of the set `own` (a layer
    file and a journal)."""
    survey = os.path.join(folder, radargram + ".gpr2")
    run([os.path.join(build, "tools", "vx_demogen"), "--out", survey, "--channels", "1", "--traces", "600",
         "--samples", "128", "--seed", "31", "--photos", "0"])
    # Of that radargram's companions its track and a voice note.
    for name in os.listdir(folder):
        if name.startswith(radargram + ".") and name not in (radargram + ".gpr2", radargram + ".gps"):
            os.unlink(os.path.join(folder, name))
    write_file(os.path.join(folder, radargram + "_1.wav"), voice_note(31, 1))
    write_file(os.path.join(folder, user + "_1.wav"), voice_note(41, 1))
    write_file(os.path.join(folder, user + ".xls"), road_report(41, 1, False))
    write_file(os.path.join(folder, own + ".set-aside.ldt"), b"a layer file an earlier reader set aside\n" * 5)
    write_file(os.path.join(folder, own + ".gpr2.journal.set-aside"), b"a journal an earlier reader set aside\n" * 5)


def png(width, height, pixel):
    """An 8-bit RGB PNG picture, `pixel(x, y)` giving each pixel's (r, g, b)."""
    rows = b"".join(b"\0" + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def camera_frame(k):
    """Frame `k` the camera stands in with for photos (320 x 240): four coloured quadrants."""
    quadrants = [(220, 30, 30), (30, 200, 40), (40, 50, 210), (230, 220, 30)]
    return png(320, 240, lambda x, y: quadrants[(2 if y >= 120 else 0) + (1 if x >= 160 else 0)])
