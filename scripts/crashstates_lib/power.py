"""The states a power loss may leave."""
import hashlib
import os
import random
import shutil

from .base import write_file


# ------------------------------------------------------------------------------------------------
# Power loss: the states the disk may hold when the power goes at a kill point, built from the
# calls the tracer saw (with --snapshots) under the rules of a journalled file system (ext4 with
# data=ordered, xfs). A file's content is durable as its fsync or fdatasync found it; what was
# written since may reach the disk or not, block by block (4 KiB), and the file's length may be
# any block boundary between the durable one and the present one. The names in a folder
# (creations, links, renames, removals, folders made and removed) reach the disk in the order
# they were made, so a power loss keeps a prefix of them: every name change up to the last one
# whose folder was flushed (fsync on the folder) after it, and any number of the later ones. A
# name and the content of the file it names are apart: a name may be there with its file's
# content not. Files without a name are gone. The states are drawn with a fixed seed, a few per
# kill point, each unlike the state the kill left and unlike each other.
BLOCK = 4096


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
        # The name changes, in order: (kind, path, identity, path2), and the folders each changes.
        self.ops, flushed = [], []
        for c in calls:
            call, a, b, first, second = c["call"], c["a"], c["b"], c["first"], c["second"]
            if c["snap"]:
                copy = os.path.join(snapshots, c["snap"][0])
                if call in ("fsync", "fdatasync"):
                    self.durable["f" + c["snap"][1]] = copy
                else:
                    self.last_seen["f" + c["snap"][1]] = copy
            if call in ("fsync", "fdatasync") and a.startswith("d") and inside(first):
                flushed.append((len(self.ops), first))
            elif call in ("open", "openat", "openat2", "creat"):
                if a == "-" and c["opened"] and c["opened"].startswith("f") and inside(first) \
                        and not first.endswith(" (deleted)"):
                    self.ops.append(("create", first, c["opened"], None))
            elif call in ("mkdir", "mkdirat") and inside(first):
                self.ops.append(("mkdir", first, "d", None))
            elif call == "rmdir" or (call == "unlinkat" and a.startswith("d")):
                if inside(first):
                    self.ops.append(("rmdir", first, "d", None))
            elif call in ("unlink", "unlinkat") and inside(first):
                self.ops.append(("unlink", first, a, None))
            elif call.startswith("rename") and (inside(first) or inside(second)):
                self.ops.append(("rename", first if inside(first) else None, a, second if inside(second) else None))
            elif call in ("link", "linkat") and inside(second) and a.startswith("f"):
                self.ops.append(("link", second, a, None))
        # Every change up to the last one whose folder was flushed after it is on the disk.
        self.kept = 0
        for at, folder in flushed:
            for k in range(at):
                if folder in self.folders(self.ops[k]):
                    self.kept = max(self.kept, k + 1)
        self.names_at = {}
        self.known = set(initial)
        names = dict(initial)
        self.names_at[0] = dict(names)
        for k, op in enumerate(self.ops, 1):
            names = self.apply(names, op)
            self.known.update(names)
            self.names_at[k] = dict(names)
        self.present = {}
        for path, ident in self.names_at[len(self.ops)].items():
            if not ident.startswith("d"):
                self.present[ident] = os.path.join(killed, os.path.relpath(path, root))

    @staticmethod
    def folders(op):
        kind, path, ident, second = op
        return {os.path.dirname(p) for p in (path, second) if p}

    @staticmethod
    def apply(names, op):
        kind, path, ident, second = op
        names = dict(names)
        if kind in ("create", "link", "mkdir"):
            names[path] = ident
        elif kind in ("unlink", "rmdir"):
            names.pop(path, None)
        elif kind == "rename":
            moved = {p: i for p, i in names.items() if path and (p == path or p.startswith(path + "/"))}
            for p in moved:
                names.pop(p)
            if second:
                for p in [p for p in names if p == second or p.startswith(second + "/")]:
                    names.pop(p)
                if path:
                    for p, i in moved.items():
                        names[second + p[len(path):]] = i
                else:
                    names[second] = ident
        return names

    def content(self, ident, path):
        """Content of file `ident` now (the folder the kill left, or its last copy), and durable."""
        def read(p):
            try:
                with open(p, "rb") as f:
                    return f.read()
            except OSError:
                return None
        now = read(self.present[ident]) if ident in self.present else read(self.last_seen.get(ident, ""))
        durable = read(self.durable[ident]) if ident in self.durable else b""
        return (durable if now is None else now), durable

    @staticmethod
    def mixed(now, durable, rng):
        """A content a power loss may leave of a file written from `durable` to `now`: each block
        that differs from either, and a length at a block boundary between the two lengths."""
        short, long_ = sorted((len(durable), len(now)))
        ends = sorted({short, long_} | set(range((short // BLOCK + 1) * BLOCK, long_, BLOCK)))
        length = rng.choice(ends)
        out = bytearray()
        for at in range(0, length, BLOCK):
            a, b = now[at:at + BLOCK], durable[at:at + BLOCK]
            piece = rng.choice([a, b]) if len(a) == len(b) and at + BLOCK <= min(len(now), len(durable)) else (
                a if len(a) >= len(b) else b)
            out += piece
        return bytes(out[:length])

    def draw(self, rng):
        """One state: the number of name changes kept, and each file's content: path -> bytes,
        and the folders."""
        cut = rng.randint(self.kept, len(self.ops))
        names = self.names_at[cut]
        files, folders = {}, set()
        for path, ident in names.items():
            if ident.startswith("d"):
                folders.add(path)
                continue
            now, durable = self.content(ident, path)
            if now == durable:
                files[path] = now
            else:
                choice = rng.randrange(3)
                files[path] = now if choice == 0 else durable if choice == 1 else self.mixed(now, durable, rng)
        return cut, files, folders

    def materialize(self, state, target):
        """The state as a folder `target`: what the traced program did not touch as the kill left
        it, the rest as drawn."""
        cut, files, folders = state
        for dirpath, dirs, names in os.walk(self.killed):
            for name in names:
                full = os.path.join(dirpath, name)
                if full in self.known or os.path.islink(full):
                    continue
                rel = os.path.relpath(full, self.killed)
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

    def states(self, count, seed):
        """Up to `count` states, each unlike the kill's and unlike each other (a fixed seed)."""
        rng = random.Random(seed)
        killed = self.signature(len(self.ops), {p: self.content(i, p)[0] for p, i in self.names_at[len(self.ops)].items()
                                                if not i.startswith("d")})
        seen, chosen = {killed}, []
        for _ in range(count * 8):
            if len(chosen) >= count:
                break
            state = self.draw(rng)
            sig = self.signature(state[0], state[1])
            if sig not in seen:
                seen.add(sig)
                chosen.append(state)
        return chosen

    def signature(self, cut, files):
        names = self.names_at[cut]
        return (tuple(sorted(p for p, i in names.items() if i.startswith("d"))),
                tuple(sorted((p, hashlib.sha1(d).hexdigest()) for p, d in files.items())))
