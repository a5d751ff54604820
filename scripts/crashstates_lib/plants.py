"""Wrong states planted to show the judge calls them FALSE (--plant): of the files a writer leaves
(after the kill, or after the save ran to its end), and of what a reader does."""
import os
import struct

from .base import Trouble
from .records import layer_layout, recording_layout
from .setfiles import hidden_or_ours, set_name

# What the files a writer leaves are changed into: NAME is the set's file (wherever a reader put it).
STATE_PLANTS = {
    "flip": "a byte in the middle of NAME changed (of a recording, in its middle record's samples)",
    "remove": "NAME removed",
    "cut": "NAME, a layer file, without its last record (its header and closing names as they were)",
    "halve": "NAME, a recording, cut to half its records, with a header that counts them",
    "foreign-line": "NAME, a track, with a last line from another recording (the unit an hour later)",
    "tmp": "a temporary of the writer's own, .NAME.vxtmp-AbCd12, left beside the set",
}
# What a reader is made to do, after it ran: NAME is a path in the folder.
READER_PLANTS = {
    "aside-garbage": "NAME set aside as the reader sets a file aside, named in its words, holding garbage",
    "reader-remove": "NAME removed",
    "reader-write": "NAME overwritten",
}
OTHER_PLANTS = {
    "none": "nothing planted",
    "unreached": "a kill at a call the save never makes",
    "stub": "stub:READER, a program that ends at once in the reader's place",
}
GARBAGE = b"\x00\x17garbage a reader wrote\n" * 7


def set_file(folder, name):
    """The path of the set's file `name` in the folder, wherever a reader put it."""
    for dirpath, dirs, files in os.walk(folder):
        for f in files:
            full = os.path.join(dirpath, f)
            if set_name(os.path.relpath(full, folder)) == name and not hidden_or_ours(f):
                return full
    raise Trouble("no file %s to change" % name)


def locate(folder, name):
    """Where the file `name` of the folder is after a reader: at its place, moved with its set into
    the set's folder (x.set-aside.ldt as x/x.set-aside.ldt), or as a file of a set wherever it went."""
    for candidate in (name, os.path.join(os.path.dirname(name), os.path.basename(name).split(".")[0],
                                         os.path.basename(name))):
        if os.path.isfile(os.path.join(folder, candidate)):
            return os.path.join(folder, candidate)
    return set_file(folder, name)


def valid(plant):
    how, _, name = plant.partition(":")
    if plant in ("none", "unreached"):
        return True
    return bool(name) and (how in STATE_PLANTS or how in READER_PLANTS or how == "stub")


def plant_state(writer, folder, plant):
    """Changes what the writer left as `plant` says (nothing for a plant of another kind)."""
    how, _, name = plant.partition(":")
    if how not in STATE_PLANTS:
        return
    if how == "tmp":
        source = set_file(folder, name)
        with open(source, "rb") as f:
            data = f.read()
        with open(os.path.join(os.path.dirname(source), ".%s.vxtmp-AbCd12" % os.path.basename(source)), "wb") as f:
            f.write(data)
        return
    full = set_file(folder, name)
    if how == "remove":
        os.unlink(full)
        return
    with open(full, "rb") as f:
        data = bytearray(f.read())
    if how == "flip":
        at = writer.flip_offset(name, full)
        data[at] ^= 0xFF
    elif how == "cut":
        layout = layer_layout(bytes(data))
        if layout is None or layout["records"] < 1:
            raise Trouble("%s holds no layer record to take" % name)
        end = layout["start"] + layout["records"] * layout["record"]
        del data[end - layout["record"]:end]
    elif how == "halve":
        layout = recording_layout(bytes(data))
        if layout is None or layout["records"] < 2:
            raise Trouble("%s holds no records to halve" % name)
        # Half the records of each channel go; what follows the records (the photo block and the
        # labels) stays after those left, and the header counts them.
        channels = 2 if layout["flags"] & 0x400 else 1
        half = layout["records"] // (2 * channels) * channels
        end = layout["start"] + layout["records"] * layout["record"]
        del data[layout["start"] + half * layout["record"]:end]
        struct.pack_into("<i", data, 24, half)
    elif how == "foreign-line":
        lines = bytes(data).split(b"\r\n")
        last = [l for l in lines if l and not l.startswith(b"M\t")][-1].split(b"\t")
        hour = int(last[1][:2])
        last[1] = b"%02d" % ((hour + 1) % 24) + last[1][2:]
        last[2] = b"%.8e" % (float(last[2]) + 0.01)
        last[4] = b"%.8e" % (float(last[4]) + 0.01)
        data += b"\t".join(last) + b"\r\n"
    with open(full, "wb") as f:
        f.write(bytes(data))


def plant_reader(writer, folder, plant, reading):
    """Does after a reader what `plant` says the reader did (nothing for a plant of another kind)."""
    how, _, name = plant.partition(":")
    if how not in READER_PLANTS:
        return
    full = locate(folder, name)
    if how == "reader-remove":
        os.unlink(full)
    elif how == "reader-write":
        with open(full, "ab") as f:
            f.write(GARBAGE)
    elif how == "aside-garbage":
        full = set_file(folder, name)
        stem, suffix = os.path.splitext(os.path.basename(full))
        # The first free name, as a reader finds one.
        aside, n = "%s.set-aside%s" % (stem, suffix), 1
        while os.path.exists(os.path.join(os.path.dirname(full), aside)):
            n += 1
            aside = "%s.set-aside_%d%s" % (stem, n, suffix)
        os.unlink(full)
        with open(os.path.join(os.path.dirname(full), aside), "wb") as f:
            f.write(GARBAGE)
        reading["text"] += "\n%s is kept as %s\n" % (os.path.basename(full), aside)
