"""Deadlines, the explorer's own exceptions and small helpers shared by every part."""
import hashlib
import os
import signal
import subprocess
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# Generous: the machine may run three times more than it has processors for.
DEADLINE = 120.0
# The ordinal of a kill the planted "unreached" state aims at: more calls of its key than any save makes.
NEVER_REACHED = 10 ** 9
READERS = ["viewer", "quantyx", "series", "trackeditor", "filemover"]
CARRIERS = ["place", "cp", "tar"]
# Readers that do not read an archive (Quantyx) or move only `.gpr2` sets (FileMover).
ARCHIVE_READERS = ["viewer", "series", "trackeditor"]


class Died(Exception):
    """The program under test ended (killed, as planned, or otherwise)."""


class Trouble(Exception):
    """The explorer could not drive a program: not a verdict."""


def log_text(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except FileNotFoundError:
        return ""


def digest(path):
    h = hashlib.sha1()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def write_file(path, data, mode=0o644):
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def run(argv, **kw):
    return subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, **kw)


def stop(proc, grace=10.0):
    """Asks a program to end (SIGTERM), then ends it (SIGKILL): a box may not heed the request."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def wait_until(proc, what, test, deadline=DEADLINE):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        value = test()
        if value:
            return value
        if proc is not None and proc.poll() is not None:
            raise Died(what)
        time.sleep(0.05)
    raise Trouble("no %s within %.0f s" % (what, deadline))
