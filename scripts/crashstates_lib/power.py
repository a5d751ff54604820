"""The states a power loss may leave of a set's folder, made from the calls the tracer saw.

A kill leaves what the program wrote, all of it: the kernel holds it. A power loss leaves what
reached the disk, which depends on the file system's rules. The kill run is traced with the
tracer's --snapshots, which logs each call's files by inode and copies each file as an fsync or
fdatasync makes it durable and as a rename or an unlink takes it away. From that, and the folder
as it was before the program changed it, every state the rules allow is made:

  ordered     ext4 data=ordered, xfs. A file holds what its last flush found (its durable
              content), everything written since, or a mix: its length cut at a block boundary
              (4 KiB) between the two lengths with what was written up to there, or the blocks
              that differ taken from either. The name changes (creations, links, renames,
              removals, folders made and removed) reach the disk in the order made: every one up
              to the last whose folder was flushed after it is kept, and any number of those after
              it, from the first on.
  writeback   ext4 data=writeback, ext2, the FAT family (a field USB stick): the names as above,
              but a file's length may reach the disk before the data written past its durable
              length: those blocks read as zeros, all of them, or the last.
  reordered   btrfs: the name changes that no flush of their folder made durable reach the disk
              in any selection, not only from the first on.
  per-folder  POSIX: a flush of a folder makes durable the name changes in that folder alone, so
              each folder keeps its own changes from the first on, up to its last flush and any
              number after it; a rename from one folder into another is a removal in the first
              and a new name in the second, and needs both flushed: the file may be in neither or
              in both.

A name and the content of the file it names are apart (a name may be there with its file's
content not); a file without a name is gone, and so is a name whose folder is.

Every state a power loss may leave between two flushes may be left by one at the second flush
(what was not flushed then may all be lost), save a block written twice between them: the
states are made once per interval between flushes, at the kill point that ends it, and no
state is drawn. They are all made up to a bound per interval and rule (--power N): first the
extremes (every file as written, every file as flushed, for every selection of name changes),
then each file alone in each of its forms with the others at either extreme, then the rest
in order; the table says how many of how many each interval had. A file's forms are few by
construction: its durable and present content, three cut lengths (the first block boundary past
the shorter length, the middle one, the last before the longer), the differing blocks taken
alternately (both ways), and under writeback its new blocks zero (all, or the last).
"""
import hashlib
import itertools
import os
import shutil

from .base import write_file

BLOCK = 4096
RULES = ["ordered", "writeback", "reordered", "per-folder"]
RULE_WORDS = {
    "ordered": "ext4 data=ordered, xfs",
    "writeback": "ext4 data=writeback, ext2, FAT",
    "reordered": "btrfs: name changes reordered",
    "per-folder": "POSIX: each folder by its own flush",
}
# Selections of name changes since the last flush: every one up to this many changes (2^12
# selections), beyond it those that leave out one or two.
REORDER_ALL = 12
# The distinct states counted at most, per interval and rule, beyond which the table says
# "more than".
COUNT_LIMIT = 20000
# The forms only a file system without ordered data gives.
ZERO_FORMS = ("zeros past the flushed length", "last block zero")


class Op:
    """A name change: `kind` (create, mkdir, link, unlink, rmdir, rename), its path (for a rename
    the one it leaves, None when outside the set's folders), the file or folder it names
    (`ident`: "f<inode>" or "d"), and a rename's new path."""

    def __init__(self, kind, path, ident, second=None):
        self.kind, self.path, self.ident, self.second = kind, path, ident, second

    def folders(self):
        return {os.path.dirname(p) for p in (self.path, self.second) if p}

    def halves(self):
        """The parts a per-folder file system keeps apart: a file's rename from one folder into
        another is a removal there and a new name here; every other change is one."""
        if (self.kind == "rename" and self.path and self.second and self.ident.startswith("f")
                and os.path.dirname(self.path) != os.path.dirname(self.second)):
            return [("drop", os.path.dirname(self.path)), ("put", os.path.dirname(self.second))]
        return [("whole", folder) for folder in sorted(self.folders())] or [("whole", None)]

    def __repr__(self):
        return "Op(%s %s %s%s)" % (self.kind, self.path, self.ident, " -> %s" % self.second if self.second else "")


def apply(names, op, part="whole"):
    """The names after `op` (or its half `part`: "drop" or "put")."""
    names = dict(names)
    kind, path, ident, second = op.kind, op.path, op.ident, op.second
    if kind in ("create", "link", "mkdir"):
        names[path] = ident
    elif kind in ("unlink", "rmdir"):
        for p in [p for p in names if p == path or p.startswith(path + "/")]:
            names.pop(p)
    elif kind == "rename":
        moved = {p: i for p, i in names.items() if path and (p == path or p.startswith(path + "/"))}
        if part in ("whole", "drop"):
            for p in moved:
                names.pop(p)
        if second and part in ("whole", "put"):
            for p in [p for p in names if p == second or p.startswith(second + "/")]:
                names.pop(p)
            if moved:
                for p, i in moved.items():
                    names[second + p[len(path):]] = i
            elif ident.startswith("f"):
                # Its old name is not there (a change before it was not kept): the file it moved is.
                names[second] = ident
    return names


def reachable(names, root):
    """The names whose every folder up to `root` is there."""
    folders = {p for p, i in names.items() if i.startswith("d")} | {root}
    return {p: i for p, i in names.items() if os.path.dirname(p) in folders
            and all(a in folders for a in ancestors(os.path.dirname(p), root))}


def ancestors(path, root):
    while path != root and path.startswith(root + "/"):
        yield path
        path = os.path.dirname(path)


def forms(now, durable, rule):
    """What a file written from `durable` to `now` since its last flush may hold after a power
    loss: name -> bytes (see the head of the module)."""
    if now == durable:
        return {"as written": now}
    out = {"as written": now, "as flushed": durable}
    short, long_ = sorted((len(durable), len(now)))
    inner = list(range((short // BLOCK + 1) * BLOCK, long_, BLOCK))
    longer = now if len(now) >= len(durable) else durable
    for name, cut in (("cut early", inner[:1]), ("cut midway", inner[len(inner) // 2:len(inner) // 2 + 1]),
                      ("cut late", inner[-1:])):
        for at in cut:
            # What was written up to there: the longer content's blocks, the durable ones where
            # the present content is the shorter.
            out[name] = (now[:at] if len(now) >= at else now + longer[len(now):at])
    differing = [at for at in range(0, min(len(now), len(durable)), BLOCK) if now[at:at + BLOCK] != durable[at:at + BLOCK]]
    if len(differing) >= 2:
        for phase in (0, 1):
            mixed = bytearray(now)
            for k, at in enumerate(differing):
                if k % 2 == phase:
                    mixed[at:at + BLOCK] = durable[at:at + BLOCK][:len(mixed[at:at + BLOCK])]
            out["blocks mixed %d" % (phase + 1)] = bytes(mixed)
    if rule == "writeback" and len(now) > len(durable):
        start = len(durable)
        # The length reached the disk, the data past the durable length did not.
        out["zeros past the flushed length"] = now[:start] + bytes(len(now) - start)
        last = max(start, ((len(now) - 1) // BLOCK) * BLOCK)
        out["last block zero"] = now[:last] + bytes(len(now) - last)
    return out


class State:
    """One state: the rule that allows it, the name changes kept, the names (path -> identity)
    and each file's form (identity -> form name)."""

    def __init__(self, rule, names_kept, names, chosen):
        self.rule, self.names_kept, self.names, self.chosen = rule, names_kept, names, chosen

    def label(self):
        partial = sorted({f for f in self.chosen.values() if f != "as written"})
        return "%s: %s%s" % (self.rule, self.names_kept, "; " + ", ".join(partial) if partial else "")


class PowerLoss:
    """What a power loss at a kill point may leave of the set's folder `root`: from the names and
    files there before the traced program changed anything (`initial`: path -> identity, their
    content copied into `first_copies`), the calls that ran (`calls`), the copies the tracer made
    (`snapshots`) and the folder the kill left (`killed`)."""

    def __init__(self, root, initial, first_copies, calls, snapshots, killed):
        self.root = root
        self.killed = killed
        inside = lambda p: p == root or p.startswith(root + "/")
        # A file the traced program never named nor reached is another process's (the
        # simulator's log of what it sent): the power loss judged is the program's, so that
        # file stays as the kill left it.
        named = {p for c in calls for p in (c["first"], c["second"]) if p}
        reached = {i for c in calls for i in (c["a"], c["b"], c["opened"]) if i}
        initial = {p: i for p, i in initial.items()
                   if i.startswith("d") or p in named or i in reached
                   or any(n.startswith(p + "/") for n in named)}
        # The durable content of each file as far as the calls go, and its last content where it
        # lost its name (renamed over, removed).
        self.durable, self.last_seen = {}, {}
        for path, ident in initial.items():
            if not ident.startswith("d"):
                self.durable[ident] = os.path.join(first_copies, os.path.relpath(path, root))
        self.ops, flushed = [], []
        # An inode freed (its last name removed) may come back as another file: each is known by
        # its inode and the generation it is in.
        names, generation, everseen = dict(initial), {}, set(initial.values())

        def ident(raw):
            return generation.get(raw, raw) if raw and raw.startswith("f") else raw

        for c in calls:
            call, first, second = c["call"], c["first"], c["second"]
            if c["opened"] and c["opened"].startswith("f"):
                raw = c["opened"]
                if ident(raw) in everseen and ident(raw) not in names.values():
                    generation[raw] = "%s#%d" % (raw, len(generation) + 2)
            a = ident(c["a"])
            if c["snap"]:
                copy = os.path.join(snapshots, c["snap"][0])
                if call in ("fsync", "fdatasync"):
                    self.durable[ident("f" + c["snap"][1])] = copy
                else:
                    self.last_seen[ident("f" + c["snap"][1])] = copy
            op = None
            if call in ("fsync", "fdatasync") and a.startswith("d") and inside(first):
                flushed.append((len(self.ops), first))
            elif call in ("open", "openat", "openat2", "creat"):
                if c["a"] == "-" and c["opened"] and c["opened"].startswith("f") and inside(first) \
                        and not first.endswith(" (deleted)"):
                    op = Op("create", first, ident(c["opened"]))
            elif call in ("mkdir", "mkdirat") and inside(first):
                op = Op("mkdir", first, "d")
            elif call == "rmdir" or (call == "unlinkat" and a.startswith("d")):
                if inside(first):
                    op = Op("rmdir", first, "d")
            elif call in ("unlink", "unlinkat") and inside(first):
                op = Op("unlink", first, a)
            elif call.startswith("rename") and (inside(first) or inside(second)):
                op = Op("rename", first if inside(first) else None, a, second if inside(second) else None)
            elif call in ("link", "linkat") and inside(second) and a.startswith("f"):
                op = Op("link", second, a)
            if op:
                self.ops.append(op)
                names = apply(names, op)
                everseen.update(names.values())
            if c["opened"] and c["opened"].startswith("f"):
                everseen.add(ident(c["opened"]))
        self.initial = initial
        # Ordered: every change up to the last one whose folder was flushed after it is on the disk.
        self.kept = 0
        for at, folder in flushed:
            for k in range(at):
                if folder in self.ops[k].folders():
                    self.kept = max(self.kept, k + 1)
        # Each change its own folder's flush made durable (reordered: the others in any selection).
        self.flushed_ops = {k for at, folder in flushed for k in range(at) if folder in self.ops[k].folders()}
        # Per folder: its own changes (halves of changes), and how many of them its flushes keep.
        self.halves = [(k, part, folder) for k, op in enumerate(self.ops) for part, folder in op.halves()]
        self.own = {}
        for h, (k, part, folder) in enumerate(self.halves):
            self.own.setdefault(folder, []).append(h)
        self.kept_in = {folder: 0 for folder in self.own}
        for at, folder in flushed:
            mine = self.own.get(folder, [])
            self.kept_in[folder] = max([self.kept_in.get(folder, 0)]
                                       + [n + 1 for n, h in enumerate(mine) if self.halves[h][0] < at])
        self.names_at = [dict(initial)]
        for op in self.ops:
            self.names_at.append(apply(self.names_at[-1], op))
        self.known = set(initial)
        for names in self.names_at:
            self.known.update(names)
        self.present = {}
        for path, ident in self.names_at[-1].items():
            if not ident.startswith("d"):
                self.present[ident] = os.path.join(killed, os.path.relpath(path, root))
        self._forms = {}

    # -- the names a rule allows ---------------------------------------------------------------

    def name_variants(self, rule):
        """Every selection of name changes the rule allows: [(how many kept, names)]."""
        n = len(self.ops)
        if rule in ("ordered", "writeback"):
            return [("%d of %d name changes" % (cut, n), self.names_at[cut]) for cut in range(self.kept, n + 1)]
        if rule == "reordered":
            free = [k for k in range(n) if k not in self.flushed_ops]
            if len(free) <= REORDER_ALL:
                # One change alone, all but one, two alone, all but two, ...: the selections least
                # like an order from the first on come first.
                sizes = [r for k in range(1, len(free)) for r in (k, len(free) - k)]
                sizes = list(dict.fromkeys(sizes + [len(free), 0]))
                selections = itertools.chain.from_iterable(itertools.combinations(free, r) for r in sizes)
            else:
                left_out = itertools.chain([()], itertools.combinations(free, 1), itertools.combinations(free, 2))
                selections = (tuple(k for k in free if k not in out) for out in left_out)
            out = []
            for chosen in selections:
                names = dict(self.initial)
                for k, op in enumerate(self.ops):
                    if k in self.flushed_ops or k in chosen:
                        names = apply(names, op)
                label = "name changes %s of %d" % (",".join(str(k + 1) for k in sorted(set(chosen) | self.flushed_ops))
                                                   or "none", n)
                out.append((label, names))
            return out
        # Per folder: a cut in each folder's own changes.
        folders = sorted(self.own, key=lambda f: (f is None, f or ""))
        ranges = [range(self.kept_in[f], len(self.own[f]) + 1) for f in folders]
        out = []
        for cuts in itertools.product(*ranges):
            allowed = set()
            for f, cut in zip(folders, cuts):
                allowed.update(self.own[f][:cut])
            names = dict(self.initial)
            for k, op in enumerate(self.ops):
                mine = [(h, part) for h, (j, part, _) in enumerate(self.halves) if j == k]
                kept = [part for h, part in mine if h in allowed]
                if kept == [part for _, part in mine]:
                    names = apply(names, op)
                elif kept and "whole" not in kept:
                    # One half of a rename from one folder into another.
                    names = apply(names, op, kept[0])
            label = "; ".join("%s %d of %d" % (os.path.basename(f or "") or ".", cut, len(self.own[f]))
                              for f, cut in zip(folders, cuts))
            out.append((label, names))
        return out

    # -- the contents ---------------------------------------------------------------------------

    def content(self, ident):
        """Content of file `ident` now (the folder the kill left, or its last copy), and durable."""
        def read(p):
            try:
                with open(p, "rb") as f:
                    return f.read()
            except OSError:
                return None
        now = read(self.present[ident]) if ident in self.present else read(self.last_seen.get(ident, ""))
        durable = read(self.durable[ident]) if ident in self.durable else b""
        return (durable if now is None else now), (b"" if durable is None else durable)

    def file_forms(self, ident, rule):
        key = (ident, rule)
        if key not in self._forms:
            now, durable = self.content(ident)
            made = forms(now, durable, rule)
            # Each form once, by what it holds.
            seen, kept = {}, {}
            for name, data in made.items():
                sha = hashlib.sha1(data).hexdigest()
                if sha not in seen:
                    seen[sha] = name
                    kept[name] = (data, sha)
            self._forms[key] = kept
        return self._forms[key]

    # -- the states -----------------------------------------------------------------------------

    def killed_signature(self):
        names = reachable(self.names_at[-1], self.root)
        return self.signature(names, {i: "as written" for i in names.values()}, "ordered")

    def signature(self, names, chosen, rule):
        names = reachable(names, self.root)
        dirs = tuple(sorted(p for p, i in names.items() if i.startswith("d")))
        files = tuple(sorted((p, self.file_forms(i, rule)[chosen.get(i, "as written")][1])
                             for p, i in names.items() if not i.startswith("d")))
        return dirs, files

    def candidates(self, rule):
        """The states `rule` allows, as (label, names, identity -> form), in the order they are
        made: for every selection of name changes the extremes (every file as written, every
        file as flushed), then for every selection each file alone in each of its forms with
        the others at either extreme, then every combination."""
        variants = [(label, reachable(names, self.root)) for label, names in self.name_variants(rule)]
        options = []
        for label, names in variants:
            files = sorted({i for i in names.values() if not i.startswith("d")})
            forms_of = {i: list(self.file_forms(i, rule)) for i in files}
            written = {i: "as written" for i in files}
            flushed = {i: ("as flushed" if "as flushed" in forms_of[i] else "as written") for i in files}
            options.append((label, names, forms_of, written, flushed))
        for label, names, forms_of, written, flushed in options:
            yield label, names, written
            yield label, names, flushed
        for label, names, forms_of, written, flushed in options:
            for i, mine in forms_of.items():
                for form in mine:
                    for base in (written, flushed):
                        yield label, names, dict(base, **{i: form})
        for label, names, forms_of, written, flushed in options:
            varied = [i for i in sorted(forms_of) if len(forms_of[i]) > 1]
            for combo in itertools.product(*(forms_of[i] for i in varied)):
                yield label, names, dict(written, **dict(zip(varied, combo)))

    def ordered_names(self):
        if not hasattr(self, "_ordered_names"):
            self._ordered_names = [reachable(names, self.root) for _, names in self.name_variants("ordered")]
        return self._ordered_names

    def own_to(self, rule, names, chosen):
        """Whether a state is the rule's own, not one the ordered rule allows as well."""
        if rule == "ordered":
            return True
        if rule == "writeback":
            return any(form in ZERO_FORMS for form in chosen.values())
        return names not in self.ordered_names()

    def states(self, rule, bound, seen=None):
        """The states `rule` allows that the ordered rule does not (for `ordered`: all), each unlike
        the kill's state and those in `seen` (signatures of states made already, which grows), at
        most `bound` of them: (states, how many there are, or None for more than COUNT_LIMIT)."""
        seen = seen if seen is not None else set()
        seen.add(self.killed_signature())
        made, counted = [], set()
        for label, names, chosen in self.candidates(rule):
            if not self.own_to(rule, names, chosen):
                continue
            sig = self.signature(names, chosen, rule)
            if sig in counted or sig in seen:
                continue
            counted.add(sig)
            if len(made) < bound:
                made.append(State(rule, label, names, chosen))
            if len(counted) > COUNT_LIMIT:
                break
        seen.update(self.signature(s.names, s.chosen, rule) for s in made)
        return made, (len(counted) if len(counted) <= COUNT_LIMIT else None)

    def files_of(self, state):
        """A state's files (path -> bytes) and folders."""
        files, folders = {}, set()
        for path, ident in state.names.items():
            if ident.startswith("d"):
                folders.add(path)
            else:
                files[path] = self.file_forms(ident, state.rule)[state.chosen.get(ident, "as written")][0]
        return files, folders

    def materialize(self, state, target):
        """The state as a folder `target`: what the traced program did not touch as the kill left
        it, the rest as the state has it."""
        files, folders = self.files_of(state)
        for dirpath, dirs, names in os.walk(self.killed):
            for name in names:
                full = os.path.join(dirpath, name)
                rel = os.path.relpath(full, self.killed)
                # The kill's folder is a copy of the set's: a name is known by where it lies in it.
                if os.path.join(self.root, rel) in self.known or os.path.islink(full):
                    continue
                os.makedirs(os.path.join(target, os.path.dirname(rel)), exist_ok=True)
                shutil.copy2(full, os.path.join(target, rel))
        os.makedirs(target, exist_ok=True)
        for folder in sorted(folders):
            os.makedirs(os.path.join(target, os.path.relpath(folder, self.root)), exist_ok=True)
        for path, data in files.items():
            rel = os.path.relpath(path, self.root)
            os.makedirs(os.path.join(target, os.path.dirname(rel)), exist_ok=True)
            write_file(os.path.join(target, rel), data)
            # The set's programs are started from their folder (FileMover): kept runnable.
            if os.access(os.path.join(self.killed, rel), os.X_OK):
                os.chmod(os.path.join(target, rel), 0o755)
