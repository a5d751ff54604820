"""The crash explorer's power-loss model (scripts/crashstates_lib/power.py) on saves made here on a
real folder, each call logged as the tracer logs it (its files by inode, a copy of a file as an
fsync makes it durable and as a rename or an unlink takes it away): the states each rule allows
between two flushes, all of them, and none it does not."""
import os
import shutil
import tempfile
import unittest

from crashstates_lib import power
from crashstates_lib.tracer import inode_map, kill_points

BLOCK = power.BLOCK


class Traced:
    """A folder with files in it, changed here as a traced program changes it: `calls` is what
    the tracer's log gives parse_durability."""

    def __init__(self, files, folders=()):
        self.top = tempfile.mkdtemp(prefix="crashstates-power-")
        self.root = os.path.join(self.top, "data")
        os.makedirs(self.root)
        for folder in folders:
            os.makedirs(os.path.join(self.root, folder))
        for name, data in files.items():
            with open(os.path.join(self.root, name), "wb") as f:
                f.write(data)
        self.initial = inode_map(self.root)
        self.first = os.path.join(self.top, "first")
        shutil.copytree(self.root, self.first)
        self.snapshots = os.path.join(self.top, "copies")
        os.makedirs(self.snapshots)
        self.calls = []

    def path(self, name):
        return os.path.join(self.root, name) if name else self.root

    @staticmethod
    def ident(path):
        if not os.path.lexists(path):
            return "-"
        st = os.lstat(path)
        return ("d" if os.path.isdir(path) else "f") + str(st.st_ino)

    def log(self, call, first, second="", snap_of=None, opened=None):
        entry = {"call": call, "key": call, "n": len(self.calls) + 1, "a": self.ident(first),
                 "b": self.ident(second) if second else "-", "first": first, "second": second, "snap": None,
                 "opened": opened, "result": 0}
        if snap_of and os.path.isfile(snap_of):
            copy = str(len(self.calls) + 1)
            shutil.copyfile(snap_of, os.path.join(self.snapshots, copy))
            entry["snap"] = (copy, str(os.lstat(snap_of).st_ino))
        self.calls.append(entry)
        return entry

    def create(self, name, data=b""):
        path = self.path(name)
        entry = self.log("openat", path)
        with open(path, "wb") as f:
            f.write(data)
        entry["opened"] = self.ident(path)
        if data:
            self.log("write", path)

    def append(self, name, data):
        path = self.path(name)
        self.log("write", path)
        with open(path, "ab") as f:
            f.write(data)

    def overwrite(self, name, at, data):
        path = self.path(name)
        self.log("pwrite64", path)
        with open(path, "r+b") as f:
            f.seek(at)
            f.write(data)

    def fsync(self, name=""):
        path = self.path(name)
        self.log("fsync", path, snap_of=path if os.path.isfile(path) else None)

    def rename(self, name, to):
        a, b = self.path(name), self.path(to)
        self.log("renameat", a, b, snap_of=b)
        os.rename(a, b)

    def unlink(self, name):
        path = self.path(name)
        self.log("unlinkat", path, snap_of=path)
        os.unlink(path)

    def mkdir(self, name):
        path = self.path(name)
        self.log("mkdir", path)
        os.mkdir(path)

    def loss(self):
        # As the explorer makes it: from a copy of the folder the kill left, kept apart before any
        # reader changes the folder.
        killed = os.path.join(self.top, "killed")
        shutil.rmtree(killed, ignore_errors=True)
        shutil.copytree(self.root, killed, symlinks=True)
        return power.PowerLoss(self.root, self.initial, self.first, self.calls, self.snapshots, killed)

    def outcomes(self, rule, bound=1000):
        """Every state the rule gives that the ordered rule does not (for `ordered`: all), as the
        folder holds it: {relative path: bytes} (folders as None)."""
        loss = self.loss()
        made, _ = loss.states(rule, bound)
        out = []
        for k, state in enumerate(made):
            target = os.path.join(self.top, "state%d" % k)
            loss.materialize(state, target)
            got = {}
            for dirpath, dirs, files in os.walk(target):
                for d in dirs:
                    got[os.path.relpath(os.path.join(dirpath, d), target)] = None
                for f in files:
                    with open(os.path.join(dirpath, f), "rb") as fh:
                        got[os.path.relpath(os.path.join(dirpath, f), target)] = fh.read()
            shutil.rmtree(target)
            out.append(got)
        return out

    def close(self):
        shutil.rmtree(self.top, ignore_errors=True)


class TracedCase(unittest.TestCase):
    def traced(self, files, folders=()):
        t = Traced(files, folders)
        self.addCleanup(t.close)
        return t


class FormsTest(unittest.TestCase):
    def test_unchanged_file_has_one_form(self):
        self.assertEqual(power.forms(b"abc", b"abc", "writeback"), {"as written": b"abc"})

    def test_append_is_cut_at_block_boundaries_between_the_lengths(self):
        durable = b"d" * 100
        now = durable + b"n" * (5 * BLOCK)
        got = power.forms(now, durable, "ordered")
        self.assertEqual(got["as flushed"], durable)
        self.assertEqual(got["as written"], now)
        self.assertEqual(len(got["cut early"]), BLOCK)
        self.assertEqual(len(got["cut late"]), 5 * BLOCK)
        self.assertEqual(len(got["cut midway"]), 3 * BLOCK)
        for name in ("cut early", "cut midway", "cut late"):
            self.assertTrue(now.startswith(got[name]), name)
        # Ordered data: what the length covers was written; no block of zeros.
        self.assertFalse(any(name in power.ZERO_FORMS for name in got))

    def test_writeback_gives_the_new_length_with_zeros(self):
        durable = b"d" * 100
        now = durable + b"n" * (2 * BLOCK)
        got = power.forms(now, durable, "writeback")
        self.assertEqual(got["zeros past the flushed length"], durable + bytes(2 * BLOCK))
        last = got["last block zero"]
        self.assertEqual(len(last), len(now))
        self.assertEqual(last[:2 * BLOCK], now[:2 * BLOCK])
        self.assertEqual(last[2 * BLOCK:], bytes(len(now) - 2 * BLOCK))

    def test_a_new_file_may_be_all_zeros(self):
        got = power.forms(b"journal record", b"", "writeback")
        self.assertEqual(got["zeros past the flushed length"], bytes(14))
        self.assertEqual(got["as flushed"], b"")

    def test_blocks_rewritten_in_place_are_mixed_both_ways(self):
        durable = b"".join(bytes([k]) * BLOCK for k in range(4))
        now = b"".join(bytes([k + 10]) * BLOCK for k in range(4))
        got = power.forms(now, durable, "ordered")
        one, two = got["blocks mixed 1"], got["blocks mixed 2"]
        self.assertEqual([one[k * BLOCK] for k in range(4)], [0, 11, 2, 13])
        self.assertEqual([two[k * BLOCK] for k in range(4)], [10, 1, 12, 3])


class OrderedTest(TracedCase):
    def test_rename_over_a_file_after_its_flush_keeps_it_old_or_new(self):
        t = self.traced({"x.gps": b"old track\n"})
        t.create(".x.gps.vxtmp-AbCd12", b"new track\n")
        t.fsync(".x.gps.vxtmp-AbCd12")
        t.rename(".x.gps.vxtmp-AbCd12", "x.gps")
        states = t.outcomes("ordered")
        # The temporary's creation kept, its rename not: a leftover beside the old track (its
        # content flushed); both kept: the new track. Never a track that is neither.
        self.assertIn({"x.gps": b"old track\n", ".x.gps.vxtmp-AbCd12": b"new track\n"}, states)
        self.assertIn({"x.gps": b"old track\n"}, states)
        for state in states:
            self.assertIn(state.get("x.gps"), (b"old track\n", b"new track\n"))

    def test_unflushed_rename_over_a_file_may_leave_it_empty(self):
        # Written and renamed without a flush: the name may reach the disk before the data.
        t = self.traced({"x.gps": b"old track\n"})
        t.create(".x.gps.vxtmp-AbCd12", b"new track\n")
        t.rename(".x.gps.vxtmp-AbCd12", "x.gps")
        self.assertIn({"x.gps": b""}, t.outcomes("ordered"))

    def test_name_changes_before_the_folders_flush_stay(self):
        t = self.traced({"a": b"1"})
        t.create("b", b"2")
        t.fsync("b")
        t.fsync()
        t.unlink("a")
        t.create("c", b"3")
        states = t.outcomes("ordered")
        self.assertTrue(states)
        for state in states:
            self.assertEqual(state.get("b"), b"2")
        # The later changes from the first on: a is removed before c is made.
        self.assertFalse(any("c" in s and "a" in s for s in states))
        self.assertIn({"b": b"2"}, states)

    def test_every_state_between_two_flushes_is_made(self):
        # Two files appended since their flush, three blocks each: each has its flushed and
        # written content and three cuts (at 4, 8 and 12 KiB) and no mix; every combination is
        # made, none twice.
        t = self.traced({"a": b"A" * 10, "b": b"B" * 10})
        t.append("a", b"a" * (3 * BLOCK))
        t.append("b", b"b" * (3 * BLOCK))
        loss = t.loss()
        states, total = loss.states("ordered", 1000)
        per_file = len(loss.file_forms(loss.initial[t.path("a")], "ordered"))
        self.assertEqual(per_file, 5)
        # Every combination but the kill's own.
        self.assertEqual(total, per_file * per_file - 1)
        self.assertEqual(len(states), total)

    def test_the_bound_keeps_the_extremes_first(self):
        t = self.traced({"a": b"A" * 10, "b": b"B" * 10})
        t.append("a", b"a" * (3 * BLOCK))
        t.append("b", b"b" * (3 * BLOCK))
        states, total = t.loss().states("ordered", 2)
        self.assertEqual(total, 24)
        self.assertEqual(len(states), 2)
        self.assertEqual(states[0].chosen.values().__iter__().__next__(), "as flushed")


class WritebackTest(TracedCase):
    def test_an_append_may_read_as_zeros(self):
        t = self.traced({"x_001.gps": b"line 1\n"})
        t.append("x_001.gps", b"line 2\n")
        states = t.outcomes("writeback")
        self.assertIn({"x_001.gps": b"line 1\n" + bytes(7)}, states)
        # The ordered rule never gives it.
        self.assertNotIn({"x_001.gps": b"line 1\n" + bytes(7)}, t.outcomes("ordered"))
        for state in states:
            self.assertTrue(any(b == 0 for b in state["x_001.gps"]))


class ReorderedTest(TracedCase):
    def test_a_later_change_may_come_without_an_earlier_one(self):
        t = self.traced({"x.gpr2": b"radargram", "x.ldt": b"layers"})
        t.fsync()
        t.unlink("x.ldt")
        t.create("x.gpr2.journal", b"")
        t.fsync("x.gpr2.journal")
        reordered = t.outcomes("reordered")
        ordered = t.outcomes("ordered")
        # The journal there while the removal it was made after is not.
        both = {"x.gpr2": b"radargram", "x.ldt": b"layers", "x.gpr2.journal": b""}
        self.assertIn(both, reordered)
        self.assertNotIn(both, ordered)


class PerFolderTest(TracedCase):
    def test_a_rename_across_folders_needs_both_flushed(self):
        t = self.traced({"x.gps": b"track"}, folders=["x"])
        t.rename("x.gps", "x/x.gps")
        t.fsync("x")
        states = t.outcomes("per-folder")
        # The new folder flushed, the old not: the file under both names.
        self.assertIn({"x": None, "x.gps": b"track", "x/x.gps": b"track"}, states)
        self.assertNotIn({"x": None, "x.gps": b"track", "x/x.gps": b"track"}, t.outcomes("ordered"))

    def test_the_old_folder_flushed_alone_loses_the_file(self):
        t = self.traced({"x.gps": b"track"}, folders=["x"])
        t.rename("x.gps", "x/x.gps")
        t.fsync()
        self.assertIn({"x": None}, t.outcomes("per-folder"))

    def test_a_new_folder_not_flushed_into_its_parent_takes_its_files(self):
        t = self.traced({"x.gps": b"track"})
        t.mkdir("x")
        t.create("x/x.gps", b"track")
        t.fsync("x/x.gps")
        t.fsync("x")
        t.unlink("x.gps")
        # The new folder's name in the set's folder is not flushed, its content is: its name
        # lost, the copy in it is gone with it.
        states = t.outcomes("ordered") + t.outcomes("per-folder")
        self.assertIn({"x.gps": b"track"}, states)
        for state in states:
            if "x/x.gps" in state:
                self.assertIn("x", state)
        # Reordered, the removal may reach the disk without the folder's name: nothing left.
        self.assertIn({}, t.outcomes("reordered"))


class IntervalsTest(unittest.TestCase):
    def test_the_states_are_made_where_an_interval_between_flushes_ends(self):
        def call(name, key, n=1):
            return {"call": name, "key": "%s %s" % (name, key), "n": n, "bytes": "", "result": "0"}
        calls = [call("openat", "@0/#* (deleted)"), call("write", "@0/#* (deleted)"),
                 call("fsync", "@0/#* (deleted)"), call("linkat", "@0/#* (deleted) -> @0/x.gpr2.journal"),
                 call("pwrite64", "@0/x.gpr2"), call("fsync", "@0/x.gpr2"), call("renameat", "@0/a -> @0/b"),
                 call("write", "@0/#* (deleted)", 2), call("fsync", "@0")]
        points = kill_points(calls, all_points=False, once_unseen=True)
        marked = [p["key"] for p in points if p.get("power")]
        # The flush of the file without a name ends no interval (no state holds that file before
        # its name is made); the radargram's and the folder's do.
        self.assertEqual(marked, ["fsync @0/x.gpr2", "fsync @0"])


if __name__ == "__main__":
    unittest.main()
