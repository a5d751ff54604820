"""The writers: the programs that write a set, each driven as a user drives it."""
import os
import re
import shutil
import signal
import struct
import subprocess
import time

from .base import (DEADLINE, NEVER_REACHED, SOURCE, Died, Trouble, digest, log_text, run, wait_until, write_file)
from .programs import LAUNCHER, LIST_FIRST, wait_log
from .records import (Recording, consistent, label_log_state, layer_state, panorama_state, report_state, track_state,
                      wav_state)
from .screen import Pictures, answer, click, keys_to, type_into, window_of, xdotool
from .fixtures import camera_frame, neighbours, survey_set, voice_note
from .setfiles import archive_members, folder_contents, is_set_file_name, set_name, timeless_digest
from .tracer import parse_tracer_log

# The toolbar's Average subtraction button in a maximised viewer on a 1920 x 1080 screen, and a
# point on the picture (a double-click there labels the trace).
SUBTRACT_AVERAGE = (518, 51)
PICTURE = (250, 500)
# The viewer's File menu and its Import item (with no radargram open), and a point in the gain
# window's profile, away from its points.
FILE_MENU = (20, 8)
IMPORT_ITEM = (58, 141)
GAIN_POINT = (1754, 527)
# The radar unit's fixed port, which VX_Scan polls.
UNIT_PORT = "28698"


def journal_gone(proc, radargram):
    """The save's last step: its journal goes (the archive's may go after the save's last line)."""
    wait_until(proc, "the journal's removal", lambda: not os.path.exists(radargram + ".journal"))


# ------------------------------------------------------------------------------------------------
# The writers: each makes its folder (the old state), names the folders whose files are the set,
# and drives its program: what the user does before the save, then the save. Each step raises
# Died as soon as the program is gone.


class Writer:
    name = ""
    program = ""
    archive = False
    # Whether the tracer starts the program (a short-lived one, or one that writes as it opens),
    # rather than attaching to it right before the save: what it does until then (its start, the
    # user's edit) is not traced, and is the old state.
    traced_from_start = False
    # Programs the tracer lets go as they start (the track editor's web engine).
    untraced = ()
    # Whether the order of its calls on different files follows the clock (a recording's traces
    # and the positions between them): a kill is then checked by its own call alone.
    timed = False
    REACHED = 0
    # The tracer's log and the kill (key, ordinal) of the save running now, in a kill run.
    kill_watch = None
    # Files the program writes after the save, from what it shows (an export): each must be
    # whole, old or new, but may be old beside a new set.
    EXPORTS = ()
    # Files of others beside the set: none of them is the suite's to change.
    OTHERS = {".x.backup": b"the user's own copy\n", ".x.gpr2.AbCd12": b"an rsync transfer in progress\n"}

    def __init__(self, build):
        self.build = build

    def settings(self):
        return b"DebugLog=Yes\r\nLanguage=en\r\n"

    def radargram(self, folder):
        """The file the readers are given."""
        return os.path.join(folder, "x.gpr2")

    def main_name(self):
        """The radargram's name in the set."""
        return set_name(os.path.relpath(self.radargram("/folder"), "/folder"))

    # The set's channels, and the names of what lies beside it: another radargram's, and a user's
    # files under the names of a radargram that is not there.
    CHANNELS = 1
    NEIGHBOUR = "z"
    USER = "y"

    def demo(self, path, seed=7, traces=10000, channels=1):
        """A radargram with every kind of companion a survey has (fixtures.survey_set)."""
        survey_set(self.build, path, seed, traces, channels)

    def make_fixture(self, folder):
        """The folder before the save, made once: every run starts from a copy of it."""
        os.makedirs(folder, exist_ok=True)
        self.demo(os.path.join(folder, "x.gpr2"), channels=self.CHANNELS)
        self.place_others(folder)

    def prepare(self, folder, fixture):
        shutil.copytree(fixture, folder, dirs_exist_ok=True)

    def place_others(self, folder):
        for name, data in self.OTHERS.items():
            write_file(os.path.join(folder, name), data)
        neighbours(self.build, folder, self.NEIGHBOUR, self.USER)

    def watched(self, folder, tree):
        """The folders whose files' changes are kill points; the set's folder first."""
        return [folder]

    def masks(self):
        """Made-up parts of the names the save writes (their first group stays)."""
        return []

    def contents(self, folder):
        """The set's files: name -> what it holds (None when absent is left to the judge)."""
        return folder_contents(folder)

    def matches(self, name, value, news, found):
        """Whether `value` is what the file holds after the save (one of `news`); `found` is what
        every file of the set holds beside it."""
        return value in news

    def passing_names(self):
        """Files of the set the save makes and removes again before its end: in neither state, but
        files of the set wherever it is cut."""
        return ()

    def traces_on_disk(self, folder):
        """The traces of the radargram a reader is given, as its file holds them (its header's
        count, of a channel), or None where that is not one file of the folder (an archive's member)."""
        path = self.reader_path(folder)
        if not path.endswith(".gpr2") or not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            head = f.read(32)
        if len(head) < 32 or head[:4] == b"\0\0\0\0":
            return None
        flags, count = struct.unpack_from("<ii", head, 20)
        # The header counts records; the readers, the traces of a channel.
        return count // 2 if flags & 0x400 else count

    def counts_readers_may_give(self, folder):
        """The traces a reader may truly say it read of the radargram: those on the disk."""
        return {self.traces_on_disk(folder)}

    def flip_offset(self, name, path):
        """Where a byte of the set's file `name` is changed to plant a state no save leaves."""
        return os.path.getsize(path) // 2

    def holds_nothing(self, folder):
        """Whether the set's radargram holds nothing a reader could show (a recording killed
        before its first whole record): "File is empty" is then the truth."""
        return False

    def reader_path(self, folder):
        """The radargram a reader is given: where the user finds it."""
        return self.radargram(folder)

    def sweeps(self, reader, leftover, folder):
        """Whether `reader`, given the set, is the one to remove `leftover` (a path under the
        folder): what a save left beside the set is every reader's to settle."""
        return True

    def start(self, tree, folder, wrapper):
        raise NotImplementedError

    def before(self, proc, tree, folder):
        """What the user does before the save: the program shown, the edit made."""

    def commit(self, proc, tree, folder):
        """The save, until its end."""
        raise NotImplementedError

    def finished(self, folder):
        """Removes what the run put into the folder that is not the save's."""


class ViewerWriter(Writer):
    program = "VX_Viewer"

    def __init__(self, build):
        Writer.__init__(self, build)
        self.pictures = Pictures(build)

    def settings(self):
        # The processing and layer tools on the tool bar.
        return b"DebugLog=Yes\r\nLanguage=en\r\nFullGuiMode=Yes\r\n"

    def opened(self, folder):
        """The file the viewer opens."""
        return os.path.join(folder, "x.gpr2")

    def start(self, tree, folder, wrapper):
        return tree.start([self.opened(folder)], wrapper=wrapper)

    @staticmethod
    def window():
        return window_of("^Trakmore - ")

    def shown(self, proc, tree):
        wait_until(proc, "the viewer's window", self.window)
        wait_log(proc, tree, r"Radargram painted", "the radargram painted")

    def label(self, proc, tree):
        xdotool("windowraise", self.window())
        click(*PICTURE, times=2)

    def draw_layer(self, proc, tree, y):
        for name in ("LD.png", "LDAdd.png", "LDPen.png"):
            self.pictures.click(proc, name, self.window())
        click(PICTURE[0], y)
        click(PICTURE[0] + 300, y)

    def draw_area(self, proc, tree, x, y):
        for name in ("AR.png", "ARDraw.png"):
            self.pictures.click(proc, name, self.window())
        click(x, y)
        click(x + 150, y)
        # The last corner; the double-click closes the polygon, and the area tools are left.
        click(x + 70, y + 100, times=2)
        self.pictures.click(proc, "AR.png", self.window())

    def edit(self, proc, tree):
        self.label(proc, tree)

    def before(self, proc, tree, folder):
        self.shown(proc, tree)
        self.edit(proc, tree)
        # The edit shown before the save is asked for.
        time.sleep(0.5)

    def ended(self, proc, tree, target, since):
        """Waits for the save's last line; a save that did not write is no save to explore."""
        wait_log(proc, tree, r"Save of .* ended: ", "the save's end", since)
        if "ended: not saved" in log_text(tree.log)[since:]:
            raise Trouble("the save of %s says it did not save" % target)
        journal_gone(proc, target)

    def save(self, proc, tree, target, answers=()):
        """Save (Ctrl+S), Yes to overwriting, and the answers to the boxes that follow."""
        since = len(log_text(tree.log))
        keys_to(proc, "^Trakmore - ", "ctrl+s")
        answer(proc, "^Confirmation$", "alt+y")
        for title, keys in answers:
            answer(proc, title, keys)
        self.ended(proc, tree, target, since)

    def save_as(self, proc, tree, target, replace=False, button=True):
        """Save as, the name typed into the file dialog without its suffix; Yes to replacing."""
        since = len(log_text(tree.log))
        if button:
            self.pictures.click(proc, "saveas.png", self.window())
        dialog = type_into(proc, "^Radarogramm saving$", os.path.splitext(target)[0])
        if replace:
            wait_until(proc, "the question whether to replace",
                       lambda: window_of("^Radarogramm saving$") not in ("", dialog))
            answer(proc, "^Radarogramm saving$", "alt+y")
        self.ended(proc, tree, target, since)

    def commit(self, proc, tree, folder):
        self.save(proc, tree, self.radargram(folder))


class ViewerPatch(ViewerWriter):
    """A label added, saved in place: the radargram patched under its journal."""
    name = "viewer-patch"


class ViewerRewrite(ViewerWriter):
    """Every trace processed: the radargram written anew and put in place by a rename."""
    name = "viewer-rewrite"

    def edit(self, proc, tree):
        since = len(log_text(tree.log))
        xdotool("windowraise", self.window())
        click(*SUBTRACT_AVERAGE)
        wait_log(proc, tree, r"Do processing type:1", "the average subtraction", since)
        wait_log(proc, tree, r"Radargram painted", "the processed radargram", since)


class ViewerSaveAsNew(ViewerWriter):
    """A label added to a radargram of two channels, saved as z.gpr2 beside it: a new set, the
    radargram's companions of both channels with it."""
    name = "viewer-saveas-new"
    CHANNELS = 2
    NEIGHBOUR = "w"

    def radargram(self, folder):
        return os.path.join(folder, "z.gpr2")

    def commit(self, proc, tree, folder):
        self.save_as(proc, tree, self.radargram(folder))


class ViewerSaveAsOnto(ViewerWriter):
    """x.gpr2 with a label added saved as y.gpr2 over an older y set with its own companions, Yes
    to replacing it: every file of y is then x's, and those of the kinds x has none of (its
    panorama, its voice notes) are kept as y.replaced.*."""
    name = "viewer-saveas-onto"
    OTHERS = dict(Writer.OTHERS, **{".y.gpr2.AbCd12": b"an rsync transfer of y in progress\n"})
    USER = "v"

    def radargram(self, folder):
        return os.path.join(folder, "y.gpr2")

    def make_fixture(self, folder):
        Writer.make_fixture(self, folder)
        self.demo(os.path.join(folder, "y.gpr2"), seed=8, traces=8000)
        # Kinds of companion y has and x has not: kept as y.replaced.* by the Save as.
        for name in ("x.panoPelvar", "x_1.wav", "x_2.wav"):
            os.unlink(os.path.join(folder, name))

    def commit(self, proc, tree, folder):
        self.save_as(proc, tree, self.radargram(folder), replace=True)


class ViewerMovedSet(ViewerWriter):
    """A label added; meanwhile the whole set is moved to another folder, as FileMover moves it;
    Save, and Yes to saving under the name all the same: the viewer's set under the old names,
    the moved one left as it was."""
    name = "viewer-moved"

    def before(self, proc, tree, folder):
        ViewerWriter.before(self, proc, tree, folder)
        elsewhere = os.path.join(folder, "elsewhere")
        os.makedirs(elsewhere)
        for name in os.listdir(folder):
            if is_set_file_name(name, "x") and os.path.isfile(os.path.join(folder, name)):
                os.rename(os.path.join(folder, name), os.path.join(elsewhere, name))

    def commit(self, proc, tree, folder):
        since = len(log_text(tree.log))
        keys_to(proc, "^Trakmore - ", "ctrl+s")
        answer(proc, "^Confirmation$", "alt+y")
        answer(proc, "^Warning$", "alt+y")
        # What the viewer does not hold may be named in one more box.
        end = time.monotonic() + DEADLINE
        while not re.search(r"Save of .* ended: ", log_text(tree.log)[since:]) and time.monotonic() < end:
            if window_of("^Warning$"):
                answer(proc, "^Warning$", "Return")
            if proc.poll() is not None:
                raise Died("the save's end")
            time.sleep(0.1)
        self.ended(proc, tree, self.radargram(folder), since)


class ViewerLayers(ViewerWriter):
    """A layer drawn and saved: the layer file alone, under the radargram's lock."""
    name = "viewer-layers"

    def edit(self, proc, tree):
        self.draw_layer(proc, tree, PICTURE[1] - 150)


class ViewerAreas(ViewerWriter):
    """An area drawn and saved: the area file alone, under the radargram's lock."""
    name = "viewer-areas"

    def edit(self, proc, tree):
        self.draw_area(proc, tree, PICTURE[0] + 100, PICTURE[1] - 100)


class ViewerGain(ViewerWriter):
    """A point added to the gain profile in the gain window (P), then the viewer ended: the profile
    is saved as it ends, under the radargram's lock."""
    name = "viewer-gain"

    def edit(self, proc, tree):
        since = len(log_text(tree.log))
        keys_to(proc, "^Trakmore - ", "p")
        wait_log(proc, tree, r"Show pars window", "the gain window", since)
        time.sleep(0.5)
        click(*GAIN_POINT)

    def commit(self, proc, tree, folder):
        since = len(log_text(tree.log))
        proc.send_signal(signal.SIGTERM)
        wait_log(proc, tree, r"Gain profile saved: ", "the gain profile's save", since)
        journal_gone(proc, self.radargram(folder))


class ViewerArchive(ViewerWriter):
    """A label added to a radargram opened from a .gprx with its companions: saved in the work
    folder, then the archive packed anew (zip) and put in place."""
    name = "viewer-gprx"
    archive = True

    def radargram(self, folder):
        return os.path.join(folder, "x.gprx")

    def opened(self, folder):
        return self.radargram(folder)

    def main_name(self):
        return "x.gprx:x.gpr2"

    def make_fixture(self, folder):
        Writer.make_fixture(self, folder)
        # Packed as the suite packs a set: stored, not compressed.
        names = sorted(n for n in os.listdir(folder) if is_set_file_name(n, "x"))
        run(["zip", "-0", "-q", "x.gprx"] + names, cwd=folder)
        for name in names:
            os.unlink(os.path.join(folder, name))

    def watched(self, folder, tree):
        # The work folder the archive is unpacked into and saved in before it is packed.
        return [folder, tree.tmp]

    def masks(self):
        # zip's temporary archive, and the work folders named for their process.
        return [r"(/zi)[A-Za-z0-9]{6}$", r"(@1/)[^/]+(?=/)", r"(gprx-)[A-Za-z0-9]+"]

    def contents(self, folder):
        # An archive is judged by what it holds: its entries' times differ from save to save.
        found = {}
        for name, held in folder_contents(folder, lambda p: archive_members(p) or "no whole archive").items():
            if name.endswith(".gprx") and isinstance(held, dict):
                found.update({name + ":" + member: sha for member, sha in held.items()})
            else:
                found[name] = held
        return found

    def commit(self, proc, tree, folder):
        since = len(log_text(tree.log))
        keys_to(proc, "^Trakmore - ", "ctrl+s")
        answer(proc, "^Confirmation$", "alt+y")
        self.ended(proc, tree, self.radargram(folder), since)


class ViewerImport(ViewerWriter):
    """A SEG-Y file imported (File, Import...: the viewer writes it as a radargram in its work
    folder) and saved as z.gpr2 beside it."""
    name = "viewer-import"
    NEIGHBOUR = "w"

    def radargram(self, folder):
        return os.path.join(folder, "z.gpr2")

    def make_fixture(self, folder):
        Writer.make_fixture(self, folder)
        shutil.copy2(os.path.join(SOURCE, "testdata", "reference", "segyio", "f3.sgy"), os.path.join(folder, "in.sgy"))

    def contents(self, folder):
        # An import stamps the radargram and each trace with the time it was made: each run's
        # differ there alone, so the radargram is judged without them.
        return folder_contents(folder, lambda p: timeless_digest(p) if p.endswith(".gpr2") else digest(p))

    def start(self, tree, folder, wrapper):
        return tree.start([], wrapper=wrapper)

    def watched(self, folder, tree):
        return [folder, tree.tmp]

    def masks(self):
        return [r"(@1/)[^/]+(?=/)", r"(import-)[A-Za-z0-9]+"]

    def before(self, proc, tree, folder):
        wait_until(proc, "the viewer's window", lambda: window_of("^Trakmore$"))
        time.sleep(1.0)

    def commit(self, proc, tree, folder):
        since = len(log_text(tree.log))
        xdotool("windowraise", window_of("^Trakmore$"))
        click(*FILE_MENU)
        time.sleep(0.5)
        click(*IMPORT_ITEM)
        type_into(proc, "^Radarogramm import$", os.path.join(folder, "in.sgy"))
        wait_log(proc, tree, r"Radargram painted", "the imported radargram", since)
        # An imported radargram has no name yet: Save is Save as.
        since = len(log_text(tree.log))
        keys_to(proc, "^Trakmore", "ctrl+s")
        self.save_as(proc, tree, self.radargram(folder), button=False)


class TrackEditorWriter(Writer):
    """The track editor's save of a corrected start (the radargram's coordinates and its track
    table); the copy of the file as first opened is made as it opens, before."""
    name = "trackeditor"
    program = "VX_TrackEditor"
    # The track table is an export of the coordinates shown, written after the save whether or
    # not the save was made; no program reads it as the radargram's.
    EXPORTS = ("x.trk",)

    def start(self, tree, folder, wrapper):
        return tree.start(["file=" + self.radargram(folder), "mapmode=2"], wrapper=wrapper)

    def title(self, folder):
        return "^" + re.escape(self.radargram(folder)) + "$"

    def before(self, proc, tree, folder):
        wait_log(proc, tree, r"Map load finished", "the map")
        wait_log(proc, tree, r"Close file", "the file read")
        # A start latitude typed into its field; Return applies it as Preview does.
        since = len(log_text(tree.log))
        keys_to(proc, self.title(folder), "ctrl+a")
        xdotool("type", "12.5")
        keys_to(proc, self.title(folder), "Return")
        wait_log(proc, tree, r"Update marker cross", "the new start", since)

    def commit(self, proc, tree, folder):
        keys_to(proc, self.title(folder), "ctrl+s")
        # The track table is written after the radargram.
        wait_until(proc, "the track table", lambda: os.path.exists(os.path.join(folder, "x.trk")))
        journal_gone(proc, self.radargram(folder))


class TrackEditorInitial(TrackEditorWriter):
    """The track editor opening a radargram for the first time: its copy into INITIAL_FILE."""
    name = "trackeditor-initial"
    traced_from_start = True
    untraced = ("QtWebEngineProcess",)

    def before(self, proc, tree, folder):
        pass

    def commit(self, proc, tree, folder):
        wait_log(proc, tree, r"File has been copied: |Backup copy already exists|Cannot copy file", "the copy")
        wait_log(proc, tree, r"Close file", "the file read")

    def sweeps(self, reader, leftover, folder):
        # INITIAL_FILE is the track editor's own folder, which it sweeps as it opens a file.
        return reader == "trackeditor" or not leftover.startswith("INITIAL_FILE/")


class LauncherCopy(Writer):
    """The launcher's "Data files" (F3): a recording's folder x, the radargram and its companions,
    chosen in the list of the data folder and copied (F4) into the folder the user names in the
    folder dialog, which holds no x yet: the set is x/ there."""
    name = "launcher-copy"
    program = LAUNCHER
    SOURCE = ".source"

    def settings(self):
        return b"DebugLog=Yes\r\nLanguage=en\r\n"

    def radargram(self, folder):
        return os.path.join(folder, "x", "x.gpr2")

    def make_fixture(self, folder):
        # The data folder the list shows, hidden inside the set's folder: its files are read only.
        os.makedirs(os.path.join(folder, self.SOURCE, "x"))
        self.demo(os.path.join(folder, self.SOURCE, "x", "x.gpr2"))
        self.place_others(folder)

    def start(self, tree, folder, wrapper):
        with open(os.path.join(tree.root, "VX.cfg"), "ab") as f:
            f.write(b"DataPath=" + os.path.join(folder, self.SOURCE).encode() + b"\r\n")
        return tree.start([], wrapper=wrapper)

    def before(self, proc, tree, folder):
        keys_to(proc, "^Trakmore version ", "F3")
        # The list's first line is the recording's folder (the field of the folder's name has the
        # focus): chosen by a click on its name.
        window = wait_until(proc, "the list of data files", lambda: window_of("^Data files$"))
        xdotool("mousemove", "--window", window, "--sync", *LIST_FIRST)
        xdotool("click", "1")
        time.sleep(0.5)

    def sweeps(self, reader, leftover, folder):
        # The hidden folder a copy is made in is the launcher's own, which its next copy of the
        # recording removes whole: what lies in it is not beside any set a reader opens.
        return not re.match(r"\.x\.vxtmp-[A-Za-z0-9]{6}/", leftover)

    def commit(self, proc, tree, folder):
        since = len(log_text(tree.log))
        keys_to(proc, "^Data files$", "F4")
        type_into(proc, "^Select destination folder$", folder)
        answer(proc, "^Copying$", "Return")
        if "Cannot copy" in log_text(tree.log)[since:]:
            raise Trouble("the launcher says it could not copy")


class FileMoverWriter(Writer):
    """FileMover moving the set x.* into the folder x (it holds the set's lock)."""
    name = "filemover"
    program = "FileMover"
    traced_from_start = True

    def start(self, tree, folder, wrapper):
        mover = os.path.join(folder, "FileMover")
        shutil.copy2(tree.path(), mover)
        return subprocess.Popen(list(wrapper) + [mover], env=tree.env(), cwd=folder, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)

    def commit(self, proc, tree, folder):
        try:
            code = proc.wait(DEADLINE)
        except subprocess.TimeoutExpired:
            raise Trouble("FileMover did not end")
        if code != 0:
            raise Died("FileMover")

    def finished(self, folder):
        mover = os.path.join(folder, "FileMover")
        if os.path.exists(mover):
            os.unlink(mover)

    def reader_path(self, folder):
        # Once the radargram has gone from its folder, the user opens it where it was moved.
        path = self.radargram(folder)
        moved = os.path.join(folder, "x", "x.gpr2")
        return moved if not os.path.exists(path) and os.path.exists(moved) else path

    def sweeps(self, reader, leftover, folder):
        # A copy cut short in the target folder is not beside the set a reader opens, and no
        # journal names it: the next FileMover run, which moves into that folder, removes it. So
        # is FileMover's lock left in the folder the whole set has left (a lock of nothing).
        if reader == "filemover":
            return True
        moved = not os.path.exists(os.path.join(folder, "x.gpr2"))
        return not leftover.startswith("x/") and not (moved and leftover == "x.gpr2.journal")


class ScanWriter(Writer):
    """VX_Scan recording from the simulated unit, with the track its GPS reports and the layer file
    of its road-layer trackers: its lock, from before the radargram is made until it and its
    companions are closed. The old state is an empty data folder; the new one any recording whose
    every whole record is a trace the simulator sent, in the order sent, a track whose every whole
    line is a position, and a layer file whose every whole record is the trackers'."""
    name = "scan"
    program = "VX_Scan"
    OTHERS = {}
    timed = True
    # Traces recorded before the session ends (a few hundred more come as it ends).
    TRACES = 280
    # The writes into each file that every run makes before it is ended, with room for the layer
    # file, whose records follow the traces'.
    REACHED = TRACES * 3 // 4

    def settings(self):
        # The road profile, whose layer trackers write a layer file beside the recording.
        return (b"DebugLog=Yes\r\nLanguage=en\r\nChannelsCount=1\r\nSamplesNum=511\r\nWriteMode=0\r\nGPSType=1\r\n"
                b"UseFileNamePrefix=Yes\r\nFileNamePrefix=x\r\nUseGPRX=No\r\nActiveProfile=3\r\nRoads.GPSType=1\r\n")

    def radargram(self, folder):
        return os.path.join(folder, "x_001", "x_001.gpr2")

    def make_fixture(self, folder):
        os.makedirs(folder, exist_ok=True)

    def sent(self, folder):
        """What the simulator sent: each trace's channel and number, with the CRC-32 of its samples."""
        sent = {}
        for line in log_text(os.path.join(folder, ".sent")).splitlines():
            parts = line.split()
            if len(parts) >= 4 and parts[0].isdigit() and parts[1].isdigit():
                sent[(int(parts[0]), int(parts[1]) & 0xFFFF)] = int(parts[3], 16)
        return sent

    def passing_names(self):
        # The label log, from the recording's start (or its first label) to its stop.
        return (self.main_name()[:-len(".gpr2")] + ".lbl",)

    def layer_files(self):
        """The recording's layer files in the set, each with the channel it holds the records of."""
        stem = self.main_name()[:-len(".gpr2")]
        if self.CHANNELS == 1:
            return {stem + ".ldt": 1}
        return {"%s_%d.ldt" % (stem, c): c for c in (1, 2)}

    def contents(self, folder):
        # Each file by its records (see records.py): the recording against what was sent, its
        # track and layer files against the recording, the voice notes, road reports and
        # panorama by their form; the gain profiles, written whole at once, by their bytes.
        sent = self.sent(folder)
        paths = folder_contents(folder, lambda p: p)
        main = self.main_name()
        recording = Recording(paths[main], sent, self.BY_ODOMETER) if main in paths else None
        found = {}
        for name, path in paths.items():
            if name == main:
                found[name] = recording.state + (" finished" if recording.finished else "")
            elif name.endswith(".gpr2"):
                found[name] = Recording(path, sent, self.BY_ODOMETER).state
            elif name.endswith(".gps"):
                found[name] = track_state(path, recording)
            elif name.endswith(".ldt"):
                found[name] = layer_state(path, os.path.basename(main))
            elif name.endswith(".wav"):
                found[name] = wav_state(path)
            elif name.endswith(".lbl"):
                found[name] = label_log_state(path)
            elif name.endswith((".xls", ".htm")):
                found[name] = report_state(path)
            elif name.endswith(".panoPelvar"):
                found[name] = panorama_state(path)
            else:
                found[name] = digest(path)
        found.update(consistent(found, recording, self.layer_files()))
        return found

    # Companions made while recording or as it stops (a voice note as it is taken, the road
    # reports and the panorama at the stop): missing, they are still to come until the
    # recording is finished.
    LATER = (".wav", ".xls", ".htm", ".panoPelvar")

    def matches(self, name, value, news, found):
        # A recording is new when it holds what was sent, whatever its length, and so is each
        # companion whose records are whole. A companion that is not there is missing, unless the
        # recording holds nothing yet: then nothing was recorded, for it or for the companions.
        if isinstance(value, str) and value.startswith("whole "):
            return True
        main = found.get(self.main_name())
        if value is None and name in self.passing_names():
            return True
        if value is None and name != self.main_name():
            if name.endswith(self.LATER):
                return not (isinstance(main, str) and main.endswith(" finished"))
            return main in (None, "whole 0")
        return value in news

    def traces_on_disk(self, folder):
        state = self.contents(folder).get(self.main_name())
        if not (isinstance(state, str) and state.startswith("whole ")):
            return None
        # The readers count the traces of a channel.
        return int(state.split()[1]) // self.CHANNELS

    def counts_readers_may_give(self, folder):
        # A record whose trace header lies before the zeros of a power loss and its samples in
        # them is no trace sent, but a reader, which cannot know what was sent, may count it.
        paths = folder_contents(folder, lambda p: p)
        main = self.main_name()
        disk = self.traces_on_disk(folder)
        if disk is None or main not in paths:
            return {disk}
        recording = Recording(paths[main], self.sent(folder), self.BY_ODOMETER)
        return {disk, (recording.records + recording.in_zeros) // self.CHANNELS}

    def flip_offset(self, name, path):
        # The middle record's samples: every byte there is what the unit sent.
        size = os.path.getsize(path)
        if not name.endswith(".gpr2") or size < 1536:
            return Writer.flip_offset(self, name, path)
        samples = struct.unpack("<i", open(path, "rb").read(32)[28:32])[0]
        record, start = 44 + 4 * samples, 1536 + 4 * samples
        records = (size - start) // record
        if records < 1:
            return Writer.flip_offset(self, name, path)
        return start + (records // 2) * record + 44 + 2 * samples

    def holds_nothing(self, folder):
        # Of two channels, a record of the first alone is no trace yet.
        return self.traces_on_disk(folder) == 0

    # Whether the traces are recorded by the odometer (a trace may then be recorded twice).
    BY_ODOMETER = False
    # The road layers' set-up (VX_LD.cfg): the trackers' bounds, and whether road reports are made.
    LAYER_SETUP = b"Tall1=200\r\nUpTop1=30\r\nUpBottom1=60\r\nBottomTop1=80\r\nBottomBottom1=110\r\n"
    REPORTS = False

    def unit(self, folder):
        """The simulated unit's command line."""
        return [os.path.join(self.build, "tools", "vx_radarsim"), "--port", UNIT_PORT, "--channels",
                str(self.CHANNELS), "--streaming", "--rate", "200", "--quiet", "--gps-interval", "100", "--gps-moving",
                "--trace-log", os.path.join(folder, ".sent"), "--trace-sums"]

    def arguments(self):
        return ["-s", "-channels=%d" % self.CHANNELS, "-gpsonbu"]

    def prepare_tree(self, tree):
        """What the program's tree needs besides its settings (a camera, a microphone)."""

    def start(self, tree, folder, wrapper):
        with open(os.path.join(tree.root, "VX.cfg"), "ab") as f:
            f.write(b"DataPath=" + folder.encode() + b"\r\n")
        write_file(os.path.join(tree.root, "VX_LD.cfg"),
                   (b"ReportOn=Yes\r\n" if self.REPORTS else b"ReportOn=No\r\n") + self.LAYER_SETUP)
        self.prepare_tree(tree)
        self.sim = subprocess.Popen(self.unit(folder), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    start_new_session=True)
        return tree.start(self.arguments(), wrapper=wrapper)

    @staticmethod
    def windows(proc):
        # Its windows have no title: found by the process (not traced yet, so the one started).
        found = xdotool("search", "--onlyvisible", "--pid", str(proc.pid))
        return [w for w in found.split("\n") if w]

    def before(self, proc, tree, folder):
        wait_log(proc, tree, r"Channel 1 - initialization completed", "the unit's start")
        # The road-layer set-up, as the operator makes it: Escape opens the menu, F4 its set-up,
        # Return accepts it and the menu closes.
        window = wait_until(proc, "VX_Scan's window", lambda: self.windows(proc))[0]
        shown = set(self.windows(proc))
        xdotool("windowfocus", "--sync", window)
        xdotool("key", "Escape")
        # F4 is the set-up only in the menu; in the main window it pauses. With no window manager
        # the menu is not always given the focus as it shows.
        menu = wait_until(proc, "the menu", lambda: [w for w in self.windows(proc) if w not in shown])
        xdotool("windowfocus", "--sync", menu[-1])
        xdotool("key", "F4")
        dialog = wait_until(proc, "the road-layer set-up", lambda: window_of("^Asphalt autorouting$"))
        xdotool("windowfocus", "--sync", dialog)
        xdotool("key", "Return")
        wait_log(proc, tree, r"Layers detector has been created", "the layer trackers")
        wait_log(proc, tree, r"Close menu", "the menu closed")

    def recorded(self, folder, traces):
        """Whether the recording holds `traces` records of each channel."""
        path = self.radargram(folder)
        whole = 1536 + 4 * 511 + traces * self.CHANNELS * (44 + 4 * 511)
        return os.path.exists(path) and os.path.getsize(path) >= whole

    def during(self, proc, tree, folder, window):
        """What the operator does while recording, before the session ends."""
        wait_until(proc, "the recording", lambda: self.recorded(folder, self.TRACES))

    def commit(self, proc, tree, folder):
        window = wait_until(proc, "VX_Scan's window", lambda: self.windows(proc))[0]
        xdotool("windowfocus", "--sync", window)
        xdotool("key", "Return")
        # Some hundreds of traces, then the end of the session: the recording is finished and closed.
        self.during(proc, tree, folder, window)
        self.let_the_kill_come(proc)
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(DEADLINE)
        except subprocess.TimeoutExpired:
            raise Trouble("VX_Scan did not end on SIGTERM")
        if proc.returncode != 0:
            raise Died("VX_Scan")

    def let_the_kill_come(self, proc):
        """A kill run whose kill point is one of the recording's own calls, made by the clock (its
        track's lines) and not yet reached as often as the listing reached it (a loaded
        machine gives fewer in as many traces): the recording goes on while that call still
        comes, until the kill lands, 30 s at most. A point the recording no longer makes (one of
        the calls that end it) is not waited for beyond a few seconds."""
        if not self.kill_watch or self.kill_watch[1][1] == NEVER_REACHED:
            return
        trace, (key, _nth) = self.kill_watch
        began = time.monotonic()
        seen, grew = -1, began
        while time.monotonic() < began + 30 and proc.poll() is None:
            calls, killed = parse_tracer_log(trace)
            if killed is not None:
                break
            count = sum(1 for c in calls if c["key"] == key)
            if count != seen:
                seen, grew = count, time.monotonic()
            elif time.monotonic() > grew + 3:
                break
            time.sleep(0.2)
        try:
            proc.wait(5 if parse_tracer_log(trace)[1] is not None else 0.01)
        except subprocess.TimeoutExpired:
            pass
        if proc.poll() is not None:
            raise Died("VX_Scan")

    def finished(self, folder):
        if getattr(self, "sim", None):
            self.sim.kill()
            self.sim.wait()
            self.sim = None


# Traces by the odometer (one every 10 mm), a GPS on the control unit: the road profile's keys.
BY_ODOMETER = (b"Roads.WriteMode=1\r\nRoads.SaveStep=10\r\nRoads.DispSensorType=2\r\nRoads.ODO0WheelDiameter=100\r\n"
               b"Roads.ODO0ImpCount=31\r\nRoads.GPSType=1\r\nRoads.SamplesNum=511\r\n")


class ScanSurvey(ScanWriter):
    """VX_Scan recording a survey of two channels by the odometer, with everything a recording
    holds: the road-layer trackers' layer files and road reports of both channels, photos from
    the camera (a picture standing in for it: one as the recording starts, one on Ctrl+F12)
    and two voice notes (Space, a sound file standing in for the microphone), each with its label,
    its marker line in the track and its WAV file."""
    name = "scan-survey"
    BY_ODOMETER = True
    CHANNELS = 2
    REPORTS = True
    TRACES = 320
    REACHED = TRACES * 3 // 4
    # One station of the road reports, and photos on the first metre and on the key alone: what
    # the reports and the photo block hold (and the sizes of their writes, the tracer's keys)
    # is then the same in every run, however far it went.
    LAYER_SETUP = (ScanWriter.LAYER_SETUP + b"Tall2=200\r\nUpTop2=30\r\nUpBottom2=60\r\nBottomTop2=80\r\n"
                   b"BottomBottom2=110\r\nReportInterval=100000\r\n")

    def settings(self):
        # The road profile's own keys (Roads.*) are the ones it reads.
        return (b"DebugLog=Yes\r\nLanguage=en\r\nChannelsCount=2\r\nSoundLabelMode=Yes\r\nSoundLabelDuration=1\r\n"
                b"UseFileNamePrefix=Yes\r\nFileNamePrefix=x\r\nUseGPRX=No\r\nActiveProfile=3\r\n" + BY_ODOMETER
                + b"Roads.PanoramaMode=2\r\nRoads.FMSaveStep=100000\r\n")

    def unit(self, folder):
        return ScanWriter.unit(self, folder) + ["--odometer", "0,1,0"]

    def prepare_tree(self, tree):
        frames = os.path.join(tree.root, "frames")
        if not os.path.isdir(frames):
            os.makedirs(os.path.join(tree.modules, "panoramafile", "config"), exist_ok=True)
            os.makedirs(frames)
            for k in range(40):
                write_file(os.path.join(frames, "f_%04d.png" % k), camera_frame(k))
            write_file(os.path.join(tree.root, "voice.wav"), voice_note(3, 1))
        tree.extra = {"CAMSTRIP_TEST_SOURCE": os.path.join(frames, "f_%04d.png"), "OPENCV_LOG_LEVEL": "ERROR",
                      "VX_SOUND_TEST_SOURCE": os.path.join(tree.root, "voice.wav")}

    def during(self, proc, tree, folder, window):
        # A voice note, a photo of the operator's own, and a second note, spread over the traces.
        for share, keys in ((4, ("space",)), (2, ("ctrl+F12",)), (4 / 3, ("space",))):
            wait_until(proc, "the recording", lambda: self.recorded(folder, int(self.TRACES / share)))
            xdotool("windowfocus", "--sync", window)
            xdotool("key", *keys)
        ScanWriter.during(self, proc, tree, folder, window)


WRITER_CLASSES = {c.name: c for c in (ViewerPatch, ViewerRewrite, ViewerSaveAsNew, ViewerSaveAsOnto, ViewerMovedSet,
                                      ViewerLayers, ViewerAreas, ViewerGain, ViewerArchive, ViewerImport,
                                      TrackEditorWriter, TrackEditorInitial, LauncherCopy, FileMoverWriter,
                                      ScanWriter, ScanSurvey)}


WRITERS = list(WRITER_CLASSES)
