"""A worker: runs a list of jobs on its own X server, each a kill point read by every reader."""
import collections
import json
import os
import re
import shutil
import subprocess
import time

from .base import (ARCHIVE_READERS, DEADLINE, NEVER_REACHED, Died, Trouble, log_text, run, stop, wait_until, write_file)
from .plants import plant_reader, plant_state
from .judge import AFTER_BOX, BOXES, CHOICES, READ_LINES, REFUSAL_LINES, VERDICTS, codes, judge, leftovers, states_of
from .power import PowerLoss
from .programs import Tree
from .screen import window_of, xdotool
from .setfiles import listing
from .tracer import attach, inode_map, kill_points, parse_durability, parse_tracer_log, tracer_command
from .writers import WRITER_CLASSES


# ------------------------------------------------------------------------------------------------
# One worker: runs a list of jobs on its own X server and writes their results.


class Worker:
    def __init__(self, build, scratch, fixtures):
        self.build = build
        self.scratch = scratch
        self.fixtures = fixtures
        self.trees = {}
        self.serial = 0

    def tree(self, program, settings=b"DebugLog=Yes\r\nLanguage=en\r\n", stub=False):
        key = (program, settings, stub)
        if key not in self.trees:
            self.serial += 1
            self.trees[key] = Tree(os.path.join(self.scratch, "tree%d" % self.serial), self.build, program, settings)
            if stub:
                self.trees[key].stub()
        tree = self.trees[key]
        write_file(os.path.join(tree.root, "VX.cfg"), settings)
        tree.fresh_log()
        return tree

    def folder(self, name):
        self.serial += 1
        path = os.path.join(self.scratch, "%s.%d" % (name, self.serial))
        os.makedirs(path)
        return path

    def save(self, writer, trace=None, kill=None, durable=None):
        """A save of the writer in a fresh folder: traced (`trace`: the tracer's log), and killed at
        `kill` (a key and its ordinal); with `durable` (a folder), what a power loss needs is kept
        there and in self.durability: the set's folder's names and files as the tracer found them,
        and the tracer's copies. The folder, what the save found in it (the old state), and
        whether the program ended before the save's end."""
        folder = self.folder("data")
        writer.prepare(folder, self.fixtures[writer.name])
        tree = self.tree(writer.program, writer.settings())
        if trace and os.path.exists(trace):
            # Its "attached" would be taken for the new tracer's.
            os.unlink(trace)
        command = tracer_command(self.build, writer, folder, tree, trace, kill) if trace else None
        self.durability = None
        if command and durable:
            shutil.rmtree(durable, ignore_errors=True)
            os.makedirs(os.path.join(durable, "copies"))
            command += ["--snapshots", os.path.join(durable, "copies")]
        from_start = command is not None and writer.traced_from_start

        def as_found():
            if command and durable:
                root = os.path.realpath(folder)
                self.durability = {"root": root, "initial": inode_map(root), "first": os.path.join(durable, "first"),
                                   "copies": os.path.join(durable, "copies"), "log": trace, "folder": folder}
                shutil.copytree(root, self.durability["first"], symlinks=True)

        old = writer.contents(folder) if writer.traced_from_start else None
        if from_start:
            as_found()
        proc = writer.start(tree, folder, command + ["--"] if from_start else ())
        tracer = None
        died = False
        ended_at = None
        try:
            writer.before(proc, tree, folder)
            if old is None:
                old = writer.contents(folder)
            if command and not from_start:
                as_found()
                tracer = attach(proc.pid, command, trace)
            writer.kill_watch = (trace, kill) if kill and trace else None
            writer.commit(proc, tree, folder)
            # What the program does after its save (its end) is no part of it.
            if trace:
                ended_at = len(parse_tracer_log(trace)[0])
        except Died:
            died = True
        finally:
            if kill:
                # The kill comes at the call; a program still running never reached it.
                try:
                    proc.wait(DEADLINE if died else 5)
                except subprocess.TimeoutExpired:
                    pass
            if proc.poll() is None:
                stop(proc, 30.0)
            proc.wait()
            if tracer:
                # It ends with the program it traces.
                try:
                    tracer.wait(DEADLINE)
                except subprocess.TimeoutExpired:
                    tracer.kill()
                    tracer.wait()
            writer.finished(folder)
        self.last_log = log_text(tree.log)
        return folder, old, died, ended_at

    def listing(self, writer, all_points, once_unseen):
        out = os.path.join(self.scratch, "listing-%s.log" % writer.name)
        folder, old, died, ended_at = self.save(writer, trace=out)
        if died:
            raise Trouble("the traced save of %s ended before its end" % writer.name)
        calls = parse_tracer_log(out)[0][:ended_at]
        new = [writer.contents(folder)]
        plain, _, died, _ = self.save(writer)
        if died:
            raise Trouble("the save of %s ended before its end" % writer.name)
        new.append(writer.contents(plain))
        return {"points": kill_points(calls, all_points, once_unseen, writer.REACHED if writer.timed else 0), "old": old, "new": new,
                "calls": [c["key"] for c in calls]}

    def power_loss(self, killed):
        """What a power loss may leave of the last save traced with `durable`, whose folder as the
        kill left it is `killed`."""
        d = self.durability
        return PowerLoss(d["root"], d["initial"], d["first"], parse_durability(d["log"]), d["copies"], killed)

    def killed_state(self, writer, point, plant, listed, durable=None):
        """The folder a kill at `point` leaves, and whether the kill came there: at that call, after
        the calls the listing (`listed`) saw before it (their order may differ between threads)."""
        out = os.path.join(self.scratch, "kill.log")
        nth = point["n"] if plant != "unreached" else NEVER_REACHED
        # A writer that runs by the clock makes as many writes of a kind as the time gives (its
        # track's lines come each second, the traces as the machine keeps up): a run that ends
        # before the point is made again, twice at most.
        for attempt in range(3 if writer.timed and plant != "unreached" else 1):
            folder, _, died, _ = self.save(writer, trace=out, kill=(point["key"], nth), durable=durable)
            calls, killed = parse_tracer_log(out)
            if killed is not None:
                break
        missed = ""
        if killed != {"n": point["n"], "key": point["key"]}:
            missed = "the kill point was not reached"
            if died and killed is None:
                lines = [l for l in self.last_log.splitlines() if l.strip()]
                missed += " (%s ended first%s)" % (writer.program, ": " + lines[-1][:160] if lines else "")
        elif not writer.timed:
            seen = collections.Counter(c["key"] for c in calls[:-1])
            seen.subtract(listed[:point["position"]])
            if any(seen.values()):
                missed = "the kill came after other calls than the listing's (%s)" % ", ".join(
                    "%+d %s" % (n, key) for key, n in sorted(seen.items()) if n)
        if not missed:
            plant_state(writer, folder, plant)
        return folder, missed

    def read(self, reader, writer, folder, stub=False):
        """Runs a reader on the radargram in `folder`: its words, and how it ended."""
        path = writer.reader_path(folder) if reader != "filemover" else writer.radargram(folder)
        if reader == "filemover":
            had = os.path.exists(path)
            tree = self.tree("FileMover", stub=stub)
            # Where the radargram's folder is not (a recording killed before it made it), FileMover
            # runs in the set's folder and finds nothing to move.
            where = os.path.dirname(path) if os.path.isdir(os.path.dirname(path)) else folder
            mover = os.path.join(where, "FileMover")
            shutil.copy2(tree.path(), mover)
            try:
                p = subprocess.run([mover], env=tree.env(), cwd=where, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=DEADLINE * 2)
                text, status, answered = p.stdout.decode("utf-8", "replace"), p.returncode, True
            except subprocess.TimeoutExpired as e:
                text, status, answered = (e.stdout or b"").decode("utf-8", "replace"), None, False
            os.unlink(mover)
            return {"text": text, "status": status, "answered": answered, "alone": True, "boxes": 0, "had": had}
        program, args = {
            "viewer": ("VX_Viewer", [path]),
            "quantyx": ("Quantyx", [path]),
            "series": ("VX_SeriesViewer", []),
            "trackeditor": ("VX_TrackEditor", ["file=" + path, "mapmode=2"]),
        }[reader]
        tree = self.tree(program, stub=stub)
        if reader == "series":
            write_file(os.path.join(tree.root, "Series.lst"), path.encode() + b"\n")
        proc = tree.start(args)
        # The verdict is logged once the settling is done, and before anything is read; the file
        # read whole, or refused, ends the reading. A box that tells the user something is
        # answered as the user would, and the reader goes on.
        refusals = [re.escape(words) for words, _, kind in VERDICTS if kind == "refused"]
        done = re.compile("|".join(READ_LINES[reader] + REFUSAL_LINES + refusals))
        # A program given no file may say little: it is not waited for long.
        deadline = DEADLINE if os.path.isfile(path) else 20.0

        boxes = []
        chosen = []

        def finished():
            if done.search(log_text(tree.log)):
                return True
            choice = window_of(CHOICES)
            # Once: a key sent again while the accepted question closes would go to the window
            # under it.
            if choice and (not chosen or time.monotonic() - chosen[-1] > 5.0):
                xdotool("windowfocus", "--sync", choice)
                xdotool("key", "Return")
                chosen.append(time.monotonic())
                return False
            box = window_of(BOXES)
            if box:
                xdotool("windowfocus", "--sync", box)
                xdotool("key", "Return")
                boxes.append(time.monotonic())
            return bool(boxes) and time.monotonic() - boxes[-1] > AFTER_BOX

        answered, alone = True, False
        try:
            wait_until(proc, "a line of %s" % program, finished, deadline)
            # The rest of the line's sentence.
            time.sleep(0.3)
        except Died:
            alone = True
            answered = done.search(log_text(tree.log)) is not None
        except Trouble:
            answered = False
        alone = alone or proc.poll() is not None
        # Its words are logged: a box that does not heed the request to end is not waited for.
        # What it says once asked to end (the explorer's request, no user's) is no verdict on the
        # files it read.
        read = log_text(tree.log)
        stop(proc, 3.0)
        return {"text": log_text(tree.log), "status": proc.returncode, "answered": answered, "alone": alone,
                "boxes": len(boxes), "read": read}


# ------------------------------------------------------------------------------------------------
# A kill point: its states, read by every reader on every carrier


def copy_folder(source, target, how):
    os.makedirs(os.path.dirname(target), exist_ok=True)
    if how == "cp":
        run(["cp", "-r", source, target])
    else:
        os.makedirs(target)
        pack = subprocess.Popen(["tar", "-C", source, "-cf", "-", "."], stdout=subprocess.PIPE)
        run(["tar", "-C", target, "-xf", "-"], stdin=pack.stdout)
        pack.stdout.close()
        if pack.wait() != 0:
            raise Trouble("tar failed")


def run_point(worker, writer, point, truth, readers, carriers, plant, power=0, rules=()):
    """Every reader on the state a kill at `point` (None: the save run to its end) leaves, on every
    carrier, and, where the point ends an interval between two flushes (or is the end), on every
    state a power loss there may leave under each of `rules`, up to `power` per rule: rows
    "RULE.1", ... In place each reader has a kill of its own; the copies, and the power loss's
    states, are made of the first."""
    rows = {c: {"state": "", "cells": {}} for c in carriers}
    copies = {}
    stub = plant[len("stub:"):] if plant.startswith("stub:") else None
    ends_interval = point is None or point.get("power")
    durable = os.path.join(worker.scratch, "durable") if power and rules and plant == "none" and ends_interval else None
    loss, left_by_writer = None, []
    for n, reader in enumerate(readers):
        if point is None:
            if n == 0 and durable:
                folder = worker.save(writer, trace=os.path.join(worker.scratch, "end.log"), durable=durable)[0]
            else:
                folder = worker.save(writer)[0]
            plant_state(writer, folder, plant)
            # A save run to its end leaves nothing of its own beside the set, before any reader
            # (which would sweep it).
            left_by_writer = [f for f in leftovers(folder) if writer.sweeps("", f, folder)]
        else:
            # Each reader of the row reads a kill of its own. The writer is driven through the X
            # server, and on a loaded machine an edit may come out otherwise (a layer's points
            # taken at other places): a kill that left another state than the row's is made again,
            # twice at most, so that no reader is judged on a state the row does not show.
            for attempt in range(1 if n == 0 else 3):
                folder, missed = worker.killed_state(writer, point, plant, truth["calls"], durable if n == 0 else None)
                if missed:
                    return {c: {"state": "", "cells": {}, "unreached": missed} for c in carriers}
                if n == 0 or codes(states_of(writer, folder, truth)) == rows[carriers[0]]["state"]:
                    break
                rows.setdefault("notes", []).append("%s's kill made again: it left %s" % (
                    reader, codes(states_of(writer, folder, truth))))
        if n == 0 and durable:
            # The kill's folder kept as it is for the power loss's states, before any reader
            # changes it.
            pristine = os.path.join(worker.folder("old"), "data")
            shutil.copytree(folder, pristine, symlinks=True)
            loss = worker.power_loss(pristine)
        before = states_of(writer, folder, truth)
        if n == 0:
            for carrier in carriers:
                if carrier == "place":
                    continue
                for r in readers:
                    target = os.path.join(worker.folder("copy"), "data")
                    copy_folder(folder, target, carrier)
                    copies[(carrier, r)] = target
            for carrier in carriers:
                rows[carrier]["state"] = codes(before)
                rows[carrier]["before"] = before
                rows[carrier]["listing"] = listing(folder)
        elif codes(before) != rows[carriers[0]]["state"]:
            rows.setdefault("notes", []).append("%s's own kill left %s" % (reader, codes(before)))
        if "place" in carriers:
            found = listing(folder)
            reading = worker.read(reader, writer, folder, stub == reader)
            plant_reader(writer, folder, plant, reading)
            rows["place"]["cells"][reader] = judge(writer, reader, reading, before, folder, truth, found,
                                                   left_by_writer) + (reading["text"],)
    for carrier in carriers:
        if carrier == "place":
            continue
        for reader in readers:
            folder = copies[(carrier, reader)]
            found = listing(folder)
            reading = worker.read(reader, writer, folder, stub == reader)
            plant_reader(writer, folder, plant, reading)
            cell = judge(writer, reader, reading, rows[carrier]["before"], folder, truth, found, left_by_writer)
            rows[carrier]["cells"][reader] = cell + (reading["text"],)
    for carrier in carriers:
        rows[carrier].pop("before", None)
        rows[carrier].pop("listing", None)
    if loss is None:
        return rows
    # The power loss's states: each reader on a folder of its own made of the state.
    seen = set()
    made = {}
    for rule in rules:
        states, total = loss.states(rule, power, seen)
        made[rule] = [len(states), total]
        for k, state in enumerate(states, 1):
            row = rows["%s.%d" % (rule, k)] = {"state": "", "cells": {}, "names": state.label()}
            for reader in readers:
                folder = os.path.join(worker.folder("copy"), "data")
                loss.materialize(state, folder)
                before = states_of(writer, folder, truth)
                row["state"] = codes(before)
                found = listing(folder)
                reading = worker.read(reader, writer, folder, stub == reader)
                row["cells"][reader] = judge(writer, reader, reading, before, folder, truth, found) + (reading["text"],)
                shutil.rmtree(os.path.dirname(folder), ignore_errors=True)
    rows["power"] = made
    return rows


def worker_main(args):
    with open(args.worker[0]) as f:
        job = json.load(f)
    scratch = job["scratch"]
    worker = Worker(job["build"], scratch, job["fixtures"])
    results = []
    for item in job["items"]:
        writer = WRITER_CLASSES[item["writer"]](job["build"])
        try:
            if item["kind"] == "listing":
                results.append({"item": item, "listing": worker.listing(writer, job["all_points"], job["once_unseen"])})
                continue
            readers = [r for r in job["readers"] if not writer.archive or r in ARCHIVE_READERS]
            rows = run_point(worker, writer, item["point"], item["truth"], readers, job["carriers"], item["plant"],
                             job["power"], job["rules"])
            notes = rows.pop("notes", [])
            power = rows.pop("power", None)
            # The readers' own words stay in the kept folder only.
            for carrier, row in rows.items():
                for reader, cell in row["cells"].items():
                    if job.get("keep"):
                        name = "%s.%s.%s.%s.%s.log" % (item["writer"], item["index"], item["plant"].replace(":", "-"),
                                                      carrier, reader)
                        write_file(os.path.join(job["keep"], name), cell[3].encode())
                    row["cells"][reader] = list(cell[:3])
            results.append({"item": item, "rows": rows, "notes": notes, "power": power})
        except (Trouble, subprocess.SubprocessError, OSError) as e:
            results.append({"item": item, "error": "%s: %s" % (type(e).__name__, e)})
        finally:
            # A point's folders are not needed any more.
            for name in os.listdir(scratch):
                if re.match(r"(data|copy|old)\.\d+$", name) or name == "durable":
                    shutil.rmtree(os.path.join(scratch, name), ignore_errors=True)
    with open(args.worker[1], "w") as f:
        json.dump(results, f)
