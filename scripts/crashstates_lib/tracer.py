"""The tracer, vx_killat (built beside the tests): its command, its log, and the kill points."""
import os
import re
import subprocess

from .base import log_text, wait_until


# ------------------------------------------------------------------------------------------------
# The tracer (vx_killat, built beside the tests): the listing run and the kill runs
CALL_LINE = re.compile(r"^CALL (\d+) (\S+) (.*?(?: \[\d+\](?= \[))?)(?: \[(\d+)\])?$")
RESULT_LINE = re.compile(r"^= (-?\d+) (\d+) (\S+ .*)$")
KILLED_LINE = re.compile(r"^KILLED (\d+) (\S+ .*)$")


def tracer_command(build, writer, folder, tree, log, kill=None):
    args = [os.path.join(build, "tests", "vx_killat"), "--log", log]
    for watched in writer.watched(folder, tree):
        args += ["--under", os.path.realpath(watched)]
    for mask in writer.masks():
        args += ["--mask", mask]
    for name in writer.untraced:
        args += ["--leave", name]
    if writer.timed:
        args += ["--sized", "yes"]
    if kill:
        args += ["--kill", kill[0], "--nth", str(kill[1])]
    return args


def parse_tracer_log(path):
    """The calls the tracer saw in the order they entered the kernel, and the call it killed."""
    calls, killed, waiting = [], None, {}
    for line in log_text(path).splitlines():
        m = CALL_LINE.match(line)
        if m:
            key = m.group(2) + " " + m.group(3)
            call = {"call": m.group(2), "key": key, "n": int(m.group(1)), "bytes": m.group(4) or "", "result": None}
            waiting[(call["n"], key)] = call
            calls.append(call)
            continue
        m = RESULT_LINE.match(line)
        if m and (int(m.group(2)), m.group(3)) in waiting:
            waiting.pop((int(m.group(2)), m.group(3)))["result"] = m.group(1)
            continue
        m = KILLED_LINE.match(line)
        if m:
            killed = {"n": int(m.group(1)), "key": m.group(2)}
    return calls, killed


def attach(pid, command, log):
    """The tracer attached to a running program (every thread of it); once it is, the program goes on."""
    tracer = subprocess.Popen(command + ["--pid", str(pid)], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, start_new_session=True)
    wait_until(tracer, "the tracer attached", lambda: re.search(r"^attached$", log_text(log), re.M))
    return tracer


WRITE_CALLS = ("write", "pwrite64", "writev", "pwritev", "pwritev2")


def unseen(point):
    """Whether a call changes only a file without a name, which no reader can see before it is named."""
    return point["key"].endswith("(deleted)") and " -> " not in point["key"]


def kill_points(calls, all_points, once_unseen=False, reached=0):
    """The calls to kill at, in order. Runs of writes into one file (a recording's traces, a copy,
    a journal's pieces) are sampled: the first two, the middle one and the last. A writer whose
    runs are as long as the clock lets them gives `reached`, the writes into one file that every
    run makes (a recording: the traces recorded before it is ended); the last taken is then the
    one a tenth before the listing's last, and none after `reached`. With `once_unseen`, of the
    calls on files without a name between two calls on named files only the first is taken: the
    others leave the same files."""
    points = [dict(c, position=k) for k, c in enumerate(calls)]
    if once_unseen:
        points = [p for k, p in enumerate(points) if not (unseen(p) and k > 0 and unseen(points[k - 1]))]
    if all_points:
        return ending_intervals(calls, points)
    kept, i = [], 0
    while i < len(points):
        j = i
        while points[i]["call"] in WRITE_CALLS and j + 1 < len(points) and points[j + 1]["call"] in WRITE_CALLS:
            j += 1
        # Writes of a run into several files (a recording's traces and its track between them)
        # are sampled file by file.
        chosen = set()
        for key in {points[k]["key"] for k in range(i, j + 1)}:
            mine = [k for k in range(i, j + 1) if points[k]["key"] == key]
            if len(mine) > 4:
                for k in mine:
                    points[k]["of"] = "%d-%d" % (points[mine[0]]["n"], points[mine[-1]]["n"])
                last = len(mine) - 1
                if reached:
                    last = min(last - max(2, len(mine) // 10), reached - 1)
                # The middle one of what every run reaches.
                mine = [mine[0], mine[1], mine[last // 2], mine[last]]
            chosen.update(mine)
        kept.extend(points[k] for k in sorted(chosen))
        i = j + 1
    return ending_intervals(calls, kept)


FLUSH_CALLS = ("fsync", "fdatasync")


def ending_intervals(calls, kept):
    """Marks ("power") the points at which the states a power loss may leave are made: for each
    flush of a folder or of a file with a name, the last point taken at or before it (between the
    two, only calls on files without a name, which a power loss takes with it). A power loss
    there may leave every state one at an earlier point since the flush before may leave; the
    flush of a file without a name ends no interval, as that file is in no state before its
    name is made."""
    for at, call in enumerate(calls):
        if call["call"] in FLUSH_CALLS and not call["key"].endswith("(deleted)"):
            before = [p for p in kept if p["position"] <= at]
            if before:
                before[-1]["power"] = True
    return kept


INO_LINE = re.compile(r"^INO (\S+)(?: (\S+))?\t([^\t]*)(?:\t(.*))?$")


def parse_durability(path):
    """The calls that ran before the kill, in the order they entered the kernel, with what the
    tracer's --snapshots lines say of each: {"call", "a", "b", "first", "second", "snap", "opened",
    "result"}."""
    calls, waiting, last = [], {}, None
    for line in log_text(path).splitlines():
        m = CALL_LINE.match(line)
        if m:
            key = m.group(2) + " " + m.group(3)
            last = {"call": m.group(2), "key": key, "n": int(m.group(1)), "a": "-", "b": "-", "first": "",
                    "second": "", "snap": None, "opened": None, "result": None}
            waiting[(last["n"], key)] = last
            calls.append(last)
            continue
        m = INO_LINE.match(line)
        if m and last is not None:
            last.update(a=m.group(1), b=m.group(2) or "-", first=m.group(3), second=m.group(4) or "")
            continue
        if line.startswith("SNAP ") and last is not None:
            copy, ino = line.split()[1:3]
            last["snap"] = (copy, ino)
            continue
        m = RESULT_LINE.match(line)
        if m:
            last = waiting.pop((int(m.group(2)), m.group(3)), None)
            if last is not None:
                last["result"] = int(m.group(1))
            continue
        if line.startswith("OPENED ") and last is not None:
            last["opened"] = line.split()[1]
    return [c for c in calls if c["result"] is not None and c["result"] >= 0]


def inode_map(folder):
    """Every file and folder under `folder`: path -> "f<inode>" or "d"."""
    found = {}
    for dirpath, dirs, files in os.walk(folder):
        for d in dirs:
            found[os.path.join(dirpath, d)] = "d"
        for f in files:
            full = os.path.join(dirpath, f)
            if os.path.isfile(full) and not os.path.islink(full):
                found[full] = "f%d" % os.lstat(full).st_ino
    return found
