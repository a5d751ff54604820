"""The files of a set, as the judge sees them."""
import hashlib
import os
import re
import struct
import zipfile
import zlib

from .base import digest


# ------------------------------------------------------------------------------------------------
# The files of a set, as the judge sees them: each by its name in the set, wherever a reader put
# it (FileMover moves x.* into the folder x beside them), with what it holds.


def hidden_or_ours(name):
    """Names that are no file of a set: hidden files, journals, files set aside, FileMover itself."""
    return (name.startswith(".") or name.endswith(".journal") or ".set-aside" in name or name == "FileMover"
            or re.search(r"\.journal\.set-aside", name) is not None)


# The endings the suite gives a radargram's companions after its stem (one rule for every
# program: common/access/companionnames.cpp), a voice note's "_N.wav" aside.
COMPANION_ENDINGS = (".gps", ".panoPelvar", ".trk", ".te", ".log", ".ldt", "_1.ldt", "_2.ldt", ".ard", "_1.ard",
                     "_2.ard", ".1.gp", ".2.gp", ".htm", ".xls", "_1.htm", "_1.xls", "_2.htm", "_2.xls", ".lbl")
RADARGRAM_SUFFIXES = (".gpr2", ".gpr", ".gprx")


def companion_ending(ending):
    """Whether `ending` (what follows a radargram's stem) is a companion's."""
    if ending in COMPANION_ENDINGS:
        return True
    return (len(ending) > len("_.wav") and ending.startswith("_") and ending.endswith(".wav")
            and "/" not in ending and " " not in ending)


def is_set_file_name(name, stem):
    """Whether `name` is a file of the set of the radargram whose stem is `stem` ("x" for x.gpr2):
    the radargram under any of its suffixes, its journal, its companions, and those a Save as
    kept aside under ".replaced" or ".replaced.N"."""
    if not name.startswith(stem) or not stem:
        return False
    ending = name[len(stem):]
    if ending in RADARGRAM_SUFFIXES or any(ending == s + ".journal" for s in RADARGRAM_SUFFIXES):
        return True
    if companion_ending(ending):
        return True
    m = re.match(r"\.replaced(?:\.([2-9]|[1-9]\d+))?(.*)$", ending)
    return m is not None and companion_ending(m.group(2))


def set_name(rel):
    """The name of a file in its set: a file FileMover moved into a folder of its stem, x/x.gps or
    x/x_1.wav, is x.gps or x_1.wav of the set that was beside that folder (a recording's
    x_001/x_001.gps is x_001.gps of its folder's set, and moved into x_001/x_001/ the same)."""
    parts = rel.split("/")
    while len(parts) >= 2 and is_set_file_name(parts[-1], parts[-2]):
        parts = parts[:-2] + parts[-1:]
    return "/".join(parts)


def listing(folder):
    """Every file under the folder, hidden ones and those below hidden folders too: relative path ->
    sha1 of what it holds."""
    found = {}
    for dirpath, dirs, files in os.walk(folder):
        for name in files:
            full = os.path.join(dirpath, name)
            if os.path.isfile(full) and not os.path.islink(full):
                found[os.path.relpath(full, folder)] = digest(full)
    return found


def timeless_digest(path):
    """A radargram's digest with its times (the file's creation and end, each trace's) zeroed."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if len(data) >= 96:
        data[80:96] = bytes(16)
        samples = struct.unpack_from("<i", data, 28)[0]
        if 0 < samples <= 65536:
            record, start = 44 + 4 * samples, 1536 + 4 * samples
            for at in range(start, len(data) - 7, record):
                data[at:at + 8] = bytes(8)
    return hashlib.sha256(bytes(data)).hexdigest()


def folder_contents(folder, value=digest):
    """Every file of the folder and those below it that may be a file of a set: name in the set ->
    what it holds (a file found under two places that differ holds neither)."""
    found = {}
    for dirpath, dirs, files in os.walk(folder):
        dirs[:] = [d for d in dirs if not d.startswith(".")]
        for name in files:
            full = os.path.join(dirpath, name)
            if hidden_or_ours(name) or not os.path.isfile(full) or os.path.islink(full):
                continue
            key = set_name(os.path.relpath(full, folder))
            held = value(full)
            if key in found and found[key] != held:
                held = "two places differ"
            found[key] = held
    return found


def archive_members(path):
    """The members of a zip archive, name -> sha1 of the bytes; None when it is no whole archive."""
    try:
        with zipfile.ZipFile(path) as z:
            return {i.filename: hashlib.sha1(z.read(i)).hexdigest() for i in z.infolist()}
    except (zipfile.BadZipFile, OSError, EOFError, KeyError, ValueError, zlib.error):
        return None
