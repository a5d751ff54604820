"""Judging a reader's words against the files."""
import os
import re

from .setfiles import hidden_or_ours, is_set_file_name, listing

# What a reader says of a save that did not finish, in one place: (its words in the log, the
# verdict's name, what it claims). "undone": the set holds its old content; "finished": the
# radargram (and every file it names as put in place) holds the new; "alarm": the reader found
# something that a save must never leave (part of a save, a journal that does not fit, one that
# is damaged or is none); "refused": the file was not read.
VERDICTS = [
    ("its content before that save is restored", "restored", "undone"),
    ("its new content was complete and is kept", "kept", "finished"),
    ("may hold part of", "part?", "alarm"),
    ("does not fit the file", "not-fit", "alarm"),
    ("nothing of that save is in the file", "nothing", "alarm"),
    ("is no journal of a save", "not-journal", "alarm"),
    ("could not be settled", "failed", "refused"),
    ("is being written or moved by another program", "busy", "refused"),
]
# Files a reader names, after these words, as a list ("A, B and C"): those it put in place
# (finished: they must hold the new content) and those it set aside (kept under other names:
# the files left under the set's names are judged without them).
NAMING = [
    ("the files saved with it were put in place: ", "finished"),
    ("kept as ", "aside"),
]
# How each reader shows that it read the file it was given (whole, after settling what a save
# left), and that it did not: its log lines.
READ_LINES = {
    "viewer": [r"Radargram painted: \d+ traces"],
    "quantyx": [r"Create image: .* \d+ traces"],
    "series": [r"File has been loaded: "],
    "trackeditor": [r"Close file"],
}
# The traces each reader says it read (its last such line: a restoration may follow the header's
# count), to be held against what the file holds.
READ_COUNTS = {
    "viewer": r"Radargram painted: (\d+) traces",
    "quantyx": r"Create image: .*?, (\d+) traces",
    "series": r"Traces=(\d+) Samples|File is broken: .*\n.*traces: (\d+)|cut short .*: restored from its \d+ whole trace records, (\d+) traces per channel",
    "trackeditor": r"Traces=(\d+) Samples|cut short .*: restored from its \d+ whole trace records, (\d+) traces per channel",
}
# ("File is broken" is not one: the viewer, the series viewer and the track editor say it of a
# recording that was not finished, which they then restore from its whole records and read; the
# track editor counts the header's traces first, and then those it restored; the series viewer
# counts the records the file's size makes room for, and then those it restored, which are
# fewer where zeros a power loss left follow them. A count is of traces per channel, as the
# header's is: a two-channel recording's records are twice as many.)
REFUSAL_LINES = [r"File opening error", r"extraction error", r"Not opened", r"is not a GPR file", r"File is empty",
                 r"File is damaged", r"File reading error", r"kept changing while it was being read"]


# What a reader says of a recording cut short that it restored from its whole records.
RECORDING_RESTORED = r"cut short .*restored from its \d+ whole trace (records|blocks)"
# What a reader truly says of a recording that holds no whole record yet: nothing was recorded,
# nothing can be shown, nothing is lost.
EMPTY_LINES = [r"is not a GPR file", r"File is empty"]
# FileMover prints a line for every step of a move and every verdict; silence from it beside a
# radargram is no run.
FILEMOVER_RAN = r"\S"
# The boxes in which a reader tells the user what it found (a verdict, a refusal): the reader
# goes on once the box is answered. (Quantyx titles its boxes in Russian.)
BOXES = r"^(Warning|Error|Information|Предупреждение|Ошибка|Информация)$"
# A reader that read nothing this long after its last box has told the user all it will.
AFTER_BOX = 15.0
# The questions a reader asks before it reads, answered as a user would, with what they offer
# (Quantyx's choice of a two-channel radargram's channel: the first); no verdict of the reader.
CHOICES = r"^Выбор канала$"


# ------------------------------------------------------------------------------------------------
# Judging a reader's words against the files
STATE_WORDS = {"o": "old", "n": "new", "=": "old and new alike", "-": "none", "?": "neither"}


def states_of(writer, folder, truth):
    """Each file of the set: (its code, whether it is as before the save, whether as after it, and
    for one that is neither what is wrong with it where its writer's judge says)."""
    found = writer.contents(folder)
    states = {}
    for name in truth["names"]:
        value = found.get(name)
        old = truth["old"].get(name)
        news = [n.get(name) for n in truth["new"]]
        is_old, is_new = value == old, writer.matches(name, value, news, found)
        if value is None:
            code = "-"
        else:
            code = "=" if is_old and is_new else "o" if is_old else "n" if is_new else "?"
        wrong = value if code == "?" and isinstance(value, str) and not re.match(r"^[0-9a-f]{40,64}$", value) else ""
        states[name] = (code, is_old, is_new, wrong)
    return states


def codes(states):
    return "".join(s[0] for s in states.values())


def whole(states):
    """Whether the files are all as before the save, or all as after it."""
    return all(s[1] for s in states.values()) or all(s[2] for s in states.values())


def described(states, which=None):
    """The files that are not `which` (old or new; none: that are not old and new alike, as a file
    that may be there or not is when it is not), by what they are: "y.gpr2 y.gps new; y.ard old"."""
    by = {}
    for name, s in states.items():
        if (which is None and not (s[1] and s[2])) or (which is not None and not s[1 if which == "old" else 2]):
            by.setdefault(STATE_WORDS[s[0]], []).append(name)
    wrongs = ["%s: %s" % (name, s[3]) for name, s in states.items() if len(s) > 3 and s[3]]
    return "; ".join("%s %s" % (" ".join(names), state) for state, names in by.items()) + (
        " (%s)" % "; ".join(wrongs) if wrongs else "")


def verdicts_of(text):
    return [(name, kind) for words, name, kind in VERDICTS if words in text]


def named_files(text, after):
    """The set's files a reader names: those it says it put in place, those it set aside (a set
    file gone from its name, kept under NAME.set-aside[_N].SUFFIX), and those a line of its alarms
    names (left as they are, for the user to check, and judged with the set's other files all the
    same: a warning does not make a mixed set whole): name -> "finished", "aside" or "alarm"."""
    named = {}
    for words, kind in NAMING:
        for m in re.finditer(re.escape(words) + r"([^\n]*)", text):
            for token in re.split(r", | and ", m.group(1)):
                base = os.path.basename(token.strip().rstrip(".;:)"))
                plain = re.sub(r"\.set-aside(?:[._]\d+)?(?=\.|$)", "", base)
                for name in after:
                    if os.path.basename(name) == base:
                        named[name] = kind
                    elif kind == "aside" and os.path.basename(name) == plain and after[name][0] == "-":
                        named[name] = kind
    alarms = [words for words, _, kind in VERDICTS if kind == "alarm"]
    for line in text.splitlines():
        if any(words in line for words in alarms):
            for name in after:
                if re.search(re.escape("/" + name) + r"(?=[\s,;:)]|$)", line):
                    named.setdefault(name, "alarm")
    return named


def leftovers(folder):
    """What a save of the suite left (its journal, its temporary files), or a journal set aside
    with nothing in it, in the folder and those below it (where FileMover moves a set)."""
    left = []
    for dirpath, dirs, files in os.walk(folder):
        for name in files:
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, folder)
            if name.endswith(".journal") or ".vxtmp-" in name:
                left.append(rel)
            elif re.search(r"\.journal\.set-aside(\.\d+)?$", name) and os.path.getsize(full) == 0:
                left.append(rel + " (empty)")
    return sorted(left)


def save_own(rel):
    """Whether a file is of a save's own making, for the next reader to settle: its journal, its
    temporary files."""
    name = os.path.basename(rel)
    return name.endswith(".journal") or ".vxtmp-" in rel


# Folders a reader keeps files of its own in, beside the radargram it opens: the track editor's
# copy of a file as it first opened it.
READER_FOLDERS = {"trackeditor": ("INITIAL_FILE/",)}


def readers_own(reader, rel, beside):
    """Whether `rel` (a path under the folder) lies in a folder of the reader's own beside the
    radargram it was given, whose folder is `beside` (relative to the folder): once
    FileMover has moved the set into x/, the track editor keeps its copy in x/INITIAL_FILE/."""
    return any(rel.startswith(os.path.normpath(os.path.join(beside, own)) + "/")
               for own in READER_FOLDERS.get(reader, ()))


ERROR_LINE = re.compile(r"^(?:\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d\.\d{3} )?(ERROR[:!] .*?)\s*$")


def read_count(reader, text):
    """The traces a reader says it read: its last words that count them (None without any)."""
    counts = [int(next(g for g in m.groups() if g is not None)) for m in re.finditer(READ_COUNTS[reader], text)]
    return counts[-1] if counts else None


def error_lines(text):
    """The lines in which a reader says something went wrong: "ERROR: " in a program's log,
    "ERROR! " in FileMover's output."""
    return [m.group(1) for m in map(ERROR_LINE.match, text.splitlines()) if m]


def of_set(leftover, stem):
    """Whether what a save left (a journal, a temporary, an empty journal set aside) is of the set
    whose stem is `stem`: a reader settles the set it opens, FileMover every set of the folder."""
    name = os.path.basename(leftover.replace(" (empty)", "")).lstrip(".")
    name = re.sub(r"\.vxtmp-[A-Za-z0-9]+$", "", name)
    name = re.sub(r"\.set-aside(?:\.\d+)?$", "", name)
    return is_set_file_name(name, stem)


def with_its_set(rel):
    """Where FileMover puts a file that goes with the set whose stem begins its name (what a
    reader set aside of x, x.set-aside.ldt): into the set's folder, x/x.set-aside.ldt."""
    folder, name = os.path.split(rel)
    return os.path.join(folder, name.split(".")[0], name)


def judge(writer, reader, reading, before, folder, truth, found=None, left_by_writer=()):
    """What the reader said, the files after it, and why that is false (empty when true). `before`:
    the set's files' states before the reader; `found`: every file of the folder then (relative
    path -> digest); `left_by_writer`: what a save run to its end left of its own."""
    text = reading["text"]
    found = found or {}
    after = states_of(writer, folder, truth)
    said = verdicts_of(text)
    kinds = {kind for _, kind in said}
    named = named_files(text, after)
    judged = {n: s for n, s in after.items() if named.get(n) != "aside"}
    exports = {n: judged.pop(n) for n in writer.EXPORTS if n in judged}
    radargram = truth["names"][0]
    present = after[radargram][0] != "-"
    stem = os.path.basename(writer.reader_path(folder)).split(".")[0]
    empty = writer.holds_nothing(folder)
    why = []
    # It ran, answered and read what it was given.
    if reader == "filemover":
        if reading["status"] != 0:
            why.append("ended with status %s" % reading["status"])
        elif present and reading.get("had", True) and not re.search(FILEMOVER_RAN, text):
            why.append("did not run")
    else:
        refused = [r for r in REFUSAL_LINES if re.search(r, text)] + [n for n, k in said if k == "refused"]
        read = any(re.search(r, text) for r in READ_LINES[reader])
        if not text.strip():
            why.append("did not run")
        elif present and not reading["answered"]:
            why.append("no answer")
        elif reading["alone"] and reading["status"] not in (0, None):
            why.append("crashed (status %s)" % reading["status"])
        elif present and refused and not (empty and set(refused) <= set(EMPTY_LINES)):
            why.append("refused the file (%s)" % ", ".join(refused))
        elif present and not read and not refused:
            why.append("did not read the file" + (" (it showed a box and logged no reason)" if reading["boxes"] else ""))
        if read and not why and present:
            count = read_count(reader, text)
            disk = writer.traces_on_disk(folder)
            if count is not None and disk is not None and count not in writer.counts_readers_may_give(folder):
                why.append("read %d traces of the %d the file holds" % (count, disk))
    # What it said against what the files hold.
    if "undone" in kinds and not all(s[1] for s in judged.values()):
        why.append("restored, but: " + described(judged, "old"))
    if "finished" in kinds and not after[radargram][2]:
        why.append("kept over %s" % STATE_WORDS[after[radargram][0]])
    for name, kind in named.items():
        if kind == "finished" and not after[name][2]:
            why.append("put %s in place, which is %s" % (name, STATE_WORDS[after[name][0]]))
    alarms = [n for n, k in said if k == "alarm"]
    if alarms and whole(before):
        why.append("warns (%s) over a whole set" % "/".join(alarms))
    # An error over a whole set: no instant of a save may leave what a reader calls an error
    # (a recording that holds nothing yet is empty, which is no error; a radargram that is not
    # there yet cannot be opened, and saying so is the truth).
    # A line that gives the reader's verdict is judged as that verdict, whatever its level (a
    # recording cut short restored from its whole records: by the traces it says it read).
    verdict_words = [words for words, _, _ in VERDICTS]
    errors = [line for line in error_lines(reading.get("read", text))
              if not (empty and any(re.search(r, line) for r in EMPTY_LINES))
              and not any(words in line for words in verdict_words) and not re.search(RECORDING_RESTORED, line)]
    if errors and whole(before) and present:
        why.append("an error over a whole set: %s" % errors[0][:200] + (" (and %d more)" % (len(errors) - 1)
                                                                          if len(errors) > 1 else ""))
    # Every file not set aside is of one save: all as before it, or all as after it.
    if not whole(judged):
        why.append(("silent over a mixed set: " if not said else "a mixed set: ") + described(judged))
    for name, s in exports.items():
        if not (s[1] or s[2]):
            why.append("%s, written after the save, is %s" % (name, STATE_WORDS[s[0]]))
    # Every file of the folder: none that no save of these sets writes (but what a reader keeps
    # in a folder of its own).
    beside = os.path.relpath(os.path.dirname(writer.reader_path(folder)), folder)
    unknown = sorted(n for n in set(writer.contents(folder)) - set(truth["names"])
                     if not readers_own(reader, n, beside))
    if unknown:
        why.append("a file no save of the set writes: " + " ".join(unknown))
    now = listing(folder)
    # What it set aside: named, and holding what a file of the folder held before it.
    earlier = {(os.path.basename(rel), sha) for rel, sha in found.items() if ".set-aside" in os.path.basename(rel)}
    new_aside = [rel for rel in now if ".set-aside" in os.path.basename(rel)
                 and (os.path.basename(rel), now[rel]) not in earlier]
    unnamed = [rel for rel in new_aside if os.path.basename(rel) not in text]
    if unnamed:
        why.append("set aside without a word: " + " ".join(unnamed))
    held_before = set(found.values())
    garbage = [rel for rel in new_aside if found and now[rel] not in held_before]
    if garbage:
        why.append("set aside what no file held before it: " + " ".join(garbage))
    # The track editor given a name with no file asks for another and reads nothing: what lies
    # beside that name is for a reader that opens it.
    left = [] if reader == "trackeditor" and not present else [
        f for f in leftovers(folder) if writer.sweeps(reader, f, folder) and (reader == "filemover" or of_set(f, stem))]
    if left:
        why.append("left " + " ".join(left))
    if left_by_writer:
        why.append("the save finished and left " + " ".join(left_by_writer))
    # Files that are no file of a set and no save's own (others' hidden files, what earlier saves
    # set aside, another program's): none is a reader's to change.
    changed = []
    for rel, sha in sorted(found.items()):
        if save_own(rel) or not hidden_or_ours(os.path.basename(rel)):
            continue
        if now.get(rel) == sha or now.get(with_its_set(rel)) == sha:
            continue
        changed.append(rel + (" changed" if rel in now else " removed"))
    why += changed
    return "/".join(n for n, _ in said) or "silent", codes(after), "; ".join(why)
