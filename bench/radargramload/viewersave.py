#!/usr/bin/python3
"""A whole-file Save in the real viewer against `cp FILE COPY` and an fsync of the copy.

Starts VX_Viewer of the build (a copy in a temporary suite tree, debug log on) under an Xvfb of
its own on a radargram made by vx_demogen (2 channels x N traces x 512 samples). Each run changes
every trace with the toolbar's Average subtraction, then presses Ctrl+S and Return (the question
whether to overwrite) and reads the time of the save from the program's log: from "Save RD to
file" to the last line of the save ("Save of ... ended: saved"). Before each save
the same file is copied with `cp` and the copy flushed with fsync, the least a crash-safe save of
the whole file costs; runs of the two alternate, so a busy moment falls on both alike.

With --gprx the radargram is packed into an archive (stored, as the suite packs it) and the
viewer saves into that: the radargram is unpacked into the temporary folder, written anew there
and packed again. --tmp-room F puts the temporary folder on a file system of its own with room for
F times the archive (a tmpfs; run as root or under `unshare -rm`), so that a save that needs more
fails instead of being timed.

    viewersave.py [--build DIR] [--traces N] [--runs N] [--steps] [--gprx [--tmp-room F]]
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# The toolbar's Average subtraction button in a maximised window on a 1920 x 1080 screen.
SUBTRACT_AVERAGE = (518, 51)
DEADLINE = 300.0


def log_lines(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def wait_for(path, pattern, after, what):
    """Index of the first line past `after` that matches `pattern`."""
    regex = re.compile(pattern)
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        lines = log_lines(path)
        for i in range(after, len(lines)):
            if regex.search(lines[i]):
                return i, lines
        time.sleep(0.02)
    sys.exit("viewersave: no log line for %s within %.0f s" % (what, DEADLINE))


def seconds_of(line):
    """Seconds since midnight of a log line ("dd.MM.yy hh:mm:ss.zzz text")."""
    h, m, s = line[9:21].split(":")
    return int(h) * 3600 + int(m) * 60 + float(s)


def copy_and_sync(source, target):
    start = time.monotonic()
    subprocess.run(["/bin/cp", source, target], check=True)
    fd = os.open(target, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)
    seconds = time.monotonic() - start
    os.unlink(target)
    return seconds


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(here, "..", "..", "build"))
    parser.add_argument("--traces", type=int, default=50000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--steps", action="store_true", help="print the log lines of each save")
    parser.add_argument("--gprx", action="store_true", help="save into a .gprx archive")
    parser.add_argument("--tmp-room", type=float, default=0.0,
                        help="room of the temporary folder, in archives (a tmpfs of its own)")
    args = parser.parse_args()
    if args.tmp_room and not args.gprx:
        sys.exit("viewersave: --tmp-room is for a save into an archive (--gprx)")
    build = os.path.abspath(args.build)
    modules = os.path.join(build, "suite", "Modules")
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            sys.exit("viewersave: %s is needed" % tool)

    root = tempfile.mkdtemp(prefix="viewersave-")
    xvfb = viewer = None
    mounted = None
    try:
        suite = os.path.join(root, "suite")
        os.makedirs(os.path.join(suite, "Modules"))
        os.makedirs(os.path.join(suite, "tmp"))
        with open(os.path.join(suite, "VX.cfg"), "wb") as f:
            f.write(b"DebugLog=Yes\r\nLanguage=en\r\n")
        for name in os.listdir(modules):
            if name == "VX_Viewer" or name.endswith((".log", ".cfg")) or name == "DataStorage":
                continue
            os.symlink(os.path.join(modules, name), os.path.join(suite, "Modules", name))
        shutil.copy2(os.path.join(modules, "VX_Viewer"), os.path.join(suite, "Modules", "VX_Viewer"))
        data = os.path.join(root, "data")
        os.makedirs(data)
        radargram = os.path.join(data, "r.gpr2")
        subprocess.run([os.path.join(build, "tools", "vx_demogen"), "--out", radargram, "--channels", "2",
                        "--traces", str(args.traces), "--samples", "512", "--seed", "7"],
                       check=True, stdout=subprocess.DEVNULL)
        if args.gprx:
            # Packed with its companions as the suite packs a radargram: stored, not compressed.
            members = sorted(n for n in os.listdir(data) if n.startswith("r."))
            subprocess.run(["zip", "-0", "-q", "r.gprx"] + members, cwd=data, check=True)
            for name in members:
                os.unlink(os.path.join(data, name))
            radargram = os.path.join(data, "r.gprx")
        megabytes = os.path.getsize(radargram) / 1e6
        if args.tmp_room:
            room = int(os.path.getsize(radargram) * args.tmp_room)
            mounted = os.path.join(suite, "tmp")
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d,mode=0700" % room, "viewersave", mounted],
                           check=True)
        os.sync()  # the new files written back now, not during a timed step

        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24",
                                 "-nolisten", "tcp"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            display = ":" + f.readline().strip()
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", TMPDIR=os.path.join(suite, "tmp"),
                   VX_SUSI_LIBRARY="/nonexistent/libSUSI-4.00.so")
        log = os.path.join(suite, "Modules", "VX_Viewer.log")
        viewer = subprocess.Popen([os.path.join(suite, "Modules", "VX_Viewer"), radargram], env=env,
                                  cwd=os.path.join(suite, "tmp"), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        at, _ = wait_for(log, r"Gained copy made", 0, "the loaded radargram")

        def xdotool(*words):
            subprocess.run(["xdotool"] + list(words), env=env, check=True)

        saves, copies = [], []
        copy = os.path.join(data, "cp-copy.gpr2")
        for run in range(args.runs):
            copies.append(copy_and_sync(radargram, copy))
            xdotool("mousemove", str(SUBTRACT_AVERAGE[0]), str(SUBTRACT_AVERAGE[1]), "click", "1")
            at, _ = wait_for(log, r"Do processing type:1", at + 1, "the average subtraction")
            at, _ = wait_for(log, r"Radargram painted", at + 1, "the processed radargram")
            time.sleep(0.5)
            xdotool("key", "ctrl+s")
            time.sleep(1.0)  # the question whether to overwrite the file
            xdotool("key", "Return")
            start, _ = wait_for(log, r"Save RD to file: ", at + 1, "the save's start")
            if args.gprx:
                # Packed and put in place, or an error of the save.
                at, lines = wait_for(log, r"File has been copied: .*r\.gprx$|ERROR|error \(exit code", start + 1,
                                     "the save's end")
                if "File has been copied" not in lines[at]:
                    for line in lines[start:at + 1]:
                        print("    " + line[22:])
                    sys.exit("viewersave: run %d failed" % (run + 1))
            else:
                at, lines = wait_for(log, r"Save of .*r\.gpr2 ended: ", start + 1, "the save's end")
                if not lines[at].endswith("ended: saved"):
                    sys.exit("viewersave: run %d failed: %s" % (run + 1, lines[at][22:]))
            if not any("it is written anew" in line for line in lines[start:at]):
                sys.exit("viewersave: the save did not write the file anew")
            saves.append(seconds_of(lines[at]) - seconds_of(lines[start]))
            if args.steps:
                for line in lines[start:at + 1]:
                    print("    %+.3f %s" % (seconds_of(line) - seconds_of(lines[start]), line[22:]))
            print("run %d: save %.3f s, cp + fsync %.3f s" % (run + 1, saves[-1], copies[-1]), flush=True)

        def row(name, v):
            print("%-28s: median %.3f s (%.3f-%.3f s)" % (name, statistics.median(v), min(v), max(v)))

        print("file %.1f MB%s, %d traces x 2 channels x 512 samples, %d runs" %
              (megabytes, " (.gprx)" if args.gprx else "", args.traces, args.runs))
        if args.tmp_room:
            print("temporary folder: %.2f x the archive, all %d saves made" % (args.tmp_room, args.runs))
        row("Save (every trace changed)", saves)
        row("cp FILE COPY + fsync COPY", copies)
        print("save / cp+fsync (medians): %.2f x" % (statistics.median(saves) / statistics.median(copies)))
    finally:
        for p in (viewer, xvfb):
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(30)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if mounted:
            subprocess.run(["umount", mounted])
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
