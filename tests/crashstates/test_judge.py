"""The crash explorer's judge (scripts/crashstates_lib: judge.py, records.py, setfiles.py) on folders
made here: what a reader said and left against the files, a recording against what the unit sent
and against its companions, and the names of a set wherever a reader moved it."""
import os
import shutil
import struct
import tempfile
import time
import unittest

from crashstates_lib import judge as J
from crashstates_lib import records as R
from crashstates_lib.setfiles import folder_contents, listing, set_name
from crashstates_lib.writers import FileMoverWriter, ScanWriter, Writer

SAMPLES = 8


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


class Folder(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="crashstates-judge-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def put(self, name, data):
        write(os.path.join(self.root, name), data)


class SetNamesTest(unittest.TestCase):
    def test_a_moved_set_keeps_its_names(self):
        # FileMover moves y.gpr2 with its voice note into y/: y/y_1.wav is y_1.wav of the set.
        for moved, name in (("x/x.gps", "x.gps"), ("y/y_1.wav", "y_1.wav"), ("y/y.replaced_1.wav", "y.replaced_1.wav"),
                            ("y/y.replaced.2.gps", "y.replaced.2.gps"), ("x_001/x_001_2.ldt", "x_001_2.ldt"),
                            ("x_001/x_001/x_001.gpr2", "x_001.gpr2"), ("x/x.gpr2.journal", "x.gpr2.journal")):
            self.assertEqual(set_name(moved), name, moved)

    def test_files_of_other_names_stay_where_they_are(self):
        for rel in ("z/x.gps", "y/y_1 2.wav", "y/y.replaced.1.gps", "x/x.set-aside.ldt", "y/yy.gps"):
            self.assertEqual(set_name(rel), rel)


def reading(text, status=0):
    return {"text": text, "status": status, "answered": True, "alone": False, "boxes": 0, "had": True}


class JudgeTest(Folder):
    """A viewer's in-place save of x.gpr2: old and new contents as the listing found them."""

    def setUp(self):
        Folder.setUp(self)
        self.writer = Writer("/nonexistent")
        self.put("x.gpr2", b"radargram, old")
        self.put("x.ldt", b"layers, old")
        self.put("z.gpr2", b"another radargram")
        self.put("z.gps", b"its track")
        self.put("y_1.wav", b"a user's note")
        self.put("x.set-aside.ldt", b"set aside by an earlier reader")
        old = folder_contents(self.root)
        new = dict(old)
        new["x.gpr2"] = "new radargram digest"
        self.truth = {"names": ["x.gpr2"] + sorted(n for n in old if n != "x.gpr2"), "old": old, "new": [new, new]}

    def verdict(self, text, status=0, change=None, reader="viewer", left_by_writer=()):
        before = J.states_of(self.writer, self.root, self.truth)
        found = listing(self.root)
        if change:
            change()
        return J.judge(self.writer, reader, reading(text, status), before, self.root, self.truth, found,
                       left_by_writer)[2]

    READ = "Radargram painted: 10 traces\n"

    def test_a_reader_that_reads_a_whole_set_and_changes_nothing_is_true(self):
        self.assertEqual(self.verdict(self.READ), "")

    def test_an_error_over_a_whole_set_is_false(self):
        why = self.verdict(self.READ + "01.02.24 10:00:00.000 ERROR: Damaged LDT file x.ldt: 3 records\n")
        self.assertIn("an error over a whole set: ERROR: Damaged LDT file", why)

    def test_a_verdict_logged_as_an_error_is_judged_as_the_verdict(self):
        self.assertEqual(self.verdict(self.READ + "01.02.24 10:00:00.000 ERROR: The last save of x.gpr2 did not finish; "
                                                  "its content before that save is restored\n"), "")

    def test_a_radargram_not_there_yet_may_not_be_opened(self):
        def gone():
            for name in os.listdir(self.root):
                os.unlink(os.path.join(self.root, name))
        self.truth["old"] = {}
        why = self.verdict("01.02.24 10:00:00.000 ERROR: File opening error: x.gpr2 (No such file or directory)\n",
                           change=gone)
        self.assertNotIn("an error", why)

    def test_filemovers_error_over_a_whole_set_is_false(self):
        why = self.verdict("ERROR! File set x stays in /data, nothing moved: why\n", reader="filemover")
        self.assertIn("an error over a whole set: ERROR! File set x stays", why)

    def test_removing_what_an_earlier_reader_set_aside_is_false(self):
        why = self.verdict(self.READ, change=lambda: os.unlink(os.path.join(self.root, "x.set-aside.ldt")))
        self.assertIn("x.set-aside.ldt removed", why)

    def test_what_was_set_aside_may_go_with_its_set_into_its_folder(self):
        def filemover():
            os.makedirs(os.path.join(self.root, "x"))
            for name in ("x.gpr2", "x.ldt", "x.set-aside.ldt"):
                os.rename(os.path.join(self.root, name), os.path.join(self.root, "x", name))
        self.assertEqual(self.verdict("File x.gpr2 has been moved\n", reader="filemover", change=filemover), "")

    def test_removing_a_users_file_is_false(self):
        why = self.verdict(self.READ, change=lambda: os.unlink(os.path.join(self.root, "y_1.wav")))
        self.assertIn("y_1.wav none", why)

    def test_overwriting_another_radargrams_track_is_false(self):
        why = self.verdict(self.READ, change=lambda: self.put("z.gps", b"something else"))
        self.assertIn("z.gps neither", why)

    def test_a_reader_settles_its_own_set_filemover_every_set(self):
        # FileMover moving z was cut short: its lock is z's, not the viewer's to settle.
        def lock():
            self.put("z.gpr2.journal", b"")
            self.put(".x_1.wav.vxtmp-AbCd12", b"")
        self.assertEqual(self.verdict(self.READ, change=lock), "left .x_1.wav.vxtmp-AbCd12")
        self.setUp()
        self.assertIn("left .x_1.wav.vxtmp-AbCd12 z.gpr2.journal",
                      self.verdict("File x.gpr2 has been moved\n", reader="filemover", change=lock))

    def test_a_file_no_save_writes_is_false(self):
        why = self.verdict(self.READ, change=lambda: self.put("x.foo", b"?"))
        self.assertIn("a file no save of the set writes: x.foo", why)

    def test_the_track_editors_copy_beside_the_radargram_it_opened_is_its_own(self):
        # The set moved by FileMover into x/ is opened there; the track editor keeps its copy as
        # it first opened it in x/INITIAL_FILE/. The same copy beside another radargram is not its.
        self.writer = FileMoverWriter("/nonexistent")

        def moved(*copies):
            def change():
                os.makedirs(os.path.join(self.root, "x"))
                for name in ("x.gpr2", "x.ldt"):
                    os.rename(os.path.join(self.root, name), os.path.join(self.root, "x", name))
                for copy in copies:
                    self.put(copy, b"radargram, old")
            return change
        for copies, unknown in ((("x/INITIAL_FILE/x.gpr2",), None), (("INITIAL_FILE/x.gpr2",), "INITIAL_FILE/x.gpr2"),
                                (("x/INITIAL_FILE/x.gpr2", "z/INITIAL_FILE/z.gpr2"), "z/INITIAL_FILE/z.gpr2")):
            self.setUp()
            self.writer = FileMoverWriter("/nonexistent")
            why = self.verdict("", reader="trackeditor", change=moved(*copies))
            if unknown:
                self.assertIn("a file no save of the set writes: " + unknown, why, copies)
            else:
                self.assertNotIn("a file no save of the set writes", why, copies)
        self.setUp()
        self.assertNotIn("a file no save of the set writes",
                         self.verdict("", reader="trackeditor", change=lambda: self.put("INITIAL_FILE/x.gpr2", b"?")))

    def test_a_reader_read_the_traces_it_restored(self):
        # A recording cut short with zeros after its records (a power loss): the file's size
        # makes room for more records than it holds; the readers restore the whole ones.
        broken = "File is broken: x_001.gpr2\nTraces size: 4414032, one trace size: 2088, traces: 2114\n"
        restored = ("ERROR: x_001.gpr2 is a recording that was cut short (its header counts no trace): restored "
                    "from its 848 whole trace records, 848 traces per channel\n")
        for reader, text in (("series", "Traces=0 Samples=511 Tall=200, Dx=10, channels=1\n" + broken + restored),
                             ("trackeditor", "Traces=0 Samples=511 Tall=200\n" + restored),
                             ("viewer", broken + restored + "Radargram painted: 848 traces, the paint took 28 mc\n")):
            self.assertEqual(J.read_count(reader, text), 848, reader)
        self.assertEqual(J.read_count("series", "Traces=2114 Samples=511 Tall=200, Dx=10, channels=1\n"), 2114)
        # Two channels: a record for each channel at each position; a count is of positions.
        two = ("ERROR: x_001.gpr2 is a recording that was cut short (its header counts no trace): restored "
               "from its 94 whole trace records, 47 traces per channel\n")
        for reader, text in (("series", "Traces=0 Samples=511 Tall=200, Dx=10, channels=2\n"
                              "Traces size: 196272, one trace size: 2088, traces: 94\n" + two),
                             ("trackeditor", "Traces=0 Samples=511 channels=2\n" + two)):
            self.assertEqual(J.read_count(reader, text), 47, reader)

    def test_a_file_set_aside_must_hold_what_a_file_held_before(self):
        def aside(data):
            def change():
                os.unlink(os.path.join(self.root, "x.ldt"))
                self.put("x.set-aside_2.ldt", data)
            return change
        text = self.READ + "x.ldt is kept as x.set-aside_2.ldt\n"
        self.assertEqual(self.verdict(text, change=aside(b"layers, old")), "")
        self.setUp()
        self.assertIn("set aside what no file held before it: x.set-aside_2.ldt",
                      self.verdict(text, change=aside(b"garbage")))

    def test_a_file_set_aside_without_a_word_is_false(self):
        def change():
            os.rename(os.path.join(self.root, "x.ldt"), os.path.join(self.root, "x.set-aside_2.ldt"))
        self.assertIn("set aside without a word: x.set-aside_2.ldt", self.verdict(self.READ, change=change))

    def test_a_finished_save_that_left_its_temporary_is_false(self):
        self.assertIn("the save finished and left .x.gpr2.vxtmp-AbCd12",
                      self.verdict(self.READ, left_by_writer=[".x.gpr2.vxtmp-AbCd12"]))

    def test_filemovers_move_of_a_voice_note_into_its_sets_folder_is_true(self):
        def move():
            os.makedirs(os.path.join(self.root, "y"))
            self.put("y.gpr2", b"")
        # A set y with its voice note, moved whole into y/.
        self.put("y.gpr2", b"radargram y")
        self.truth = {"names": ["x.gpr2"] + sorted(n for n in folder_contents(self.root) if n != "x.gpr2"),
                      "old": folder_contents(self.root), "new": [folder_contents(self.root)] * 2}

        def filemover():
            os.makedirs(os.path.join(self.root, "y"))
            for name in ("y.gpr2", "y_1.wav"):
                os.rename(os.path.join(self.root, name), os.path.join(self.root, "y", name))
        self.assertEqual(self.verdict("File y.gpr2 has been moved\n", reader="filemover", change=filemover), "")


def sent_trace(channel, number):
    values = [0x7A00 + channel, number] + [(number * 7 + k * channel) % 100 - 50 for k in range(SAMPLES - 2)]
    return values


def recording(traces, channels=1, count=None, labels=(), photos=(), start=133500000000000000):
    """A recording's bytes: `traces` records per channel a trace the unit sent, 10 ms apart; its
    header counting `count` (None: none), then a photo block and label records."""
    header = bytearray(1536 + 4 * SAMPLES)
    struct.pack_into("<I", header, 0, 0xFEDCBA98)
    struct.pack_into("<iiiii", header, 4, 2, 0, 0, 0, 0x400 if channels == 2 else 0)
    struct.pack_into("<iii", header, 24, count or 0, SAMPLES, len(labels))
    body = b""
    sent = {}
    for k in range(traces):
        for c in range(1, channels + 1):
            values = sent_trace(c, k)
            sent[(c, k)] = R.zlib.crc32(struct.pack("<%dh" % SAMPLES, *values))
            body += struct.pack("<Q9i", start + k * 100000, 0, 0, 0, 0, c, 0, 0, 0, 0)
            body += struct.pack("<%df" % SAMPLES, *values)
    tail = b""
    if count:
        tail += struct.pack("<i", len(photos))
        if photos:
            tail += b"".join(struct.pack("<i", i) + bytes(16) + struct.pack("<i", 0) for i in photos)
            tail += struct.pack("<i", 3) + b"JPG"
        tail += b"".join(struct.pack("<ii", i, 0) + bytes(40) for i in labels)
    return bytes(header) + body + tail, sent


def layer_file(records, closed, name="x_001.gpr2"):
    head = struct.pack("<iiii", records if closed else 0, 3, 4, 200) + bytes([len(name)]) + name.encode()
    record = struct.pack("<i", 4) + b"".join(struct.pack("<iiiiddii", top, sample, colour, layer, 5.0, 6.7, 10, 0)
                                             for top, sample, colour, layer in ((0, 1, 0xFF0000, 0), (30, 40, 0x00FF00, 2),
                                                                                (60, 80, 0x00FFFF, 3),
                                                                                (200, 255, 0xFF0000, 1)))
    assert len(record) == R.LAYER_RECORD
    trailer = struct.pack("<i", 0) + b"".join(struct.pack("<i", 1) + bytes([7]) + b"Layer %d" % i for i in range(4))
    return head + record * records + (trailer if closed else b"")


def track(times_ms, shift_ms=0):
    lines = b""
    for k, at in enumerate(times_ms):
        local = time.localtime((at + shift_ms) / 1000.0)
        lines += (time.strftime("%Y:%m:%d\t%H:%M:%S", local) + ".%03d\t%.8e\tN\t%.8e\tE\r\n" % (
            (at + shift_ms) % 1000, R.UNIT_LATITUDE + k * 1e-6, R.UNIT_LONGITUDE + k * 1e-6)).encode()
    return lines


class RecordsTest(Folder):
    def recording(self, *args, **kw):
        data, sent = recording(*args, **kw)
        self.put("x_001.gpr2", data)
        return R.Recording(os.path.join(self.root, "x_001.gpr2"), sent), data, sent

    def test_a_recording_cut_short_holds_its_whole_records(self):
        rec, data, sent = self.recording(10)
        self.put("x_001.gpr2", data[:-5])
        rec = R.Recording(os.path.join(self.root, "x_001.gpr2"), sent)
        self.assertEqual((rec.state, rec.finished), ("whole 9", False))

    def test_zeros_after_the_records_are_no_records(self):
        rec, data, sent = self.recording(10)
        self.put("x_001.gpr2", data + bytes(3 * 4096))
        self.assertEqual(R.Recording(os.path.join(self.root, "x_001.gpr2"), sent).state, "whole 10")

    def test_a_record_the_zeros_of_a_power_loss_begin_in_is_no_record(self):
        # The file's length reached the disk, the data of its last block did not.
        rec, data, sent = self.recording(10)
        cut = len(data) - 100
        self.put("x_001.gpr2", data[:cut] + bytes(600))
        rec = R.Recording(os.path.join(self.root, "x_001.gpr2"), sent)
        self.assertEqual(rec.state, "whole 8")
        # The record whose samples they begin in has its trace header: a reader may count it.
        self.assertEqual(rec.in_zeros, 1)
        layers = layer_file(6, closed=False)
        self.put("x_001.ldt", layers[:-100] + bytes(100 + 1024))
        self.assertEqual(R.layer_state(os.path.join(self.root, "x_001.ldt"), "x_001.gpr2"), "whole 5")

    def test_a_finished_recording_with_labels_and_photos(self):
        rec, _, _ = self.recording(6, channels=2, count=12, labels=(1, 2), photos=(1,))
        self.assertEqual((rec.state, rec.finished, rec.per_channel), ("whole 12", True, {1: 6, 2: 6}))

    def test_a_stop_cut_short_before_its_header_counts_the_records(self):
        # The photo block and labels are written, the header that counts the records is not.
        finished, sent = recording(6, channels=2, count=12, labels=(1, 2), photos=(1,))
        unfinished = bytearray(finished)
        struct.pack_into("<ii", unfinished, 24, 0, SAMPLES)
        struct.pack_into("<i", unfinished, 32, 0)
        self.put("x_001.gpr2", bytes(unfinished))
        rec = R.Recording(os.path.join(self.root, "x_001.gpr2"), sent)
        self.assertEqual((rec.state, rec.finished, rec.per_channel), ("whole 12", False, {1: 6, 2: 6}))
        # Bytes that are neither records nor a stop's tail are still wrong.
        self.put("x_001.gpr2", bytes(unfinished) + b"\x01")
        self.assertIn("no trace sent", R.Recording(os.path.join(self.root, "x_001.gpr2"), sent).state)

    def test_a_header_that_counts_more_than_the_file_holds(self):
        data, sent = recording(6, count=6)
        self.put("x_001.gpr2", data[:1536 + 4 * SAMPLES + 3 * (44 + 4 * SAMPLES)])
        state = R.Recording(os.path.join(self.root, "x_001.gpr2"), sent).state
        self.assertEqual(state, "the header counts 6 traces, the file holds 3")

    def test_a_record_of_another_trace_order_is_neither(self):
        data, sent = recording(4)
        record = 44 + 4 * SAMPLES
        start = 1536 + 4 * SAMPLES
        data = data[:start] + data[start + record:start + 2 * record] + data[start:start + record] + data[start + 2 * record:]
        self.put("x_001.gpr2", data)
        self.assertIn("follows trace 1 of channel 1 with trace 0",
                      R.Recording(os.path.join(self.root, "x_001.gpr2"), sent).state)

    def test_a_layer_file_that_lost_its_last_record(self):
        data = layer_file(5, closed=True)
        end = len(data) - len(layer_file(0, closed=True)) + 17 + len("x_001.gpr2")
        self.put("x_001.ldt", data[:end - R.LAYER_RECORD] + data[end:])
        self.assertEqual(R.layer_state(os.path.join(self.root, "x_001.ldt"), "x_001.gpr2"),
                         "its header counts 5 records, it holds 4")

    def test_layer_files_open_and_closed(self):
        self.put("x_001.ldt", layer_file(5, closed=False) + b"\x04\0\0")
        self.assertEqual(R.layer_state(os.path.join(self.root, "x_001.ldt"), "x_001.gpr2"), "whole 5")
        self.put("x_001.ldt", layer_file(5, closed=True))
        self.assertEqual(R.layer_state(os.path.join(self.root, "x_001.ldt"), "x_001.gpr2"), "whole 5 closed")
        self.assertEqual(R.layer_state(os.path.join(self.root, "x_001.ldt"), "x_002.gpr2"), "names the radargram x_001.gpr2")
        # Zeros alone: written, never flushed, and a power loss came.
        self.put("x_001.ldt", bytes(len(layer_file(5, closed=False))))
        self.assertEqual(R.layer_state(os.path.join(self.root, "x_001.ldt"), "x_001.gpr2"), "whole 0")

    def test_a_finished_recording_cut_to_half_with_a_header_that_fits(self):
        # Its layer files, closed with a record for every trace recorded, tell it. (The header
        # counts records, of both channels.)
        rec, _, _ = self.recording(3, channels=2, count=6)
        self.assertTrue(rec.finished)
        layers = {"x_001_1.ldt": 1, "x_001_2.ldt": 2}
        self.assertEqual(R.consistent({"x_001_1.ldt": "whole 3 closed", "x_001_2.ldt": "whole 3 closed"}, rec, layers), {})
        wrong = R.consistent({"x_001_1.ldt": "whole 6 closed", "x_001_2.ldt": "whole 6 closed"}, rec, layers)
        self.assertEqual(sorted(wrong), ["x_001_1.ldt", "x_001_2.ldt"])
        self.assertIn("beside a finished recording of 3 traces on channel 1", wrong["x_001_1.ldt"])
        # What is wrong is neither old nor new, whatever records it counts.
        self.assertFalse(ScanWriter("/nonexistent").matches("x_001_1.ldt", wrong["x_001_1.ldt"], [], {}))
        # Not closed beside a finished recording: the stop did not write them.
        self.assertEqual(sorted(R.consistent({"x_001_1.ldt": "whole 3", "x_001_2.ldt": "whole 3 closed"}, rec, layers)),
                         ["x_001_1.ldt"])

    def test_a_track_whose_last_line_is_another_recordings(self):
        rec, _, _ = self.recording(50, count=50)
        times = [R.filetime_ms(t) for t in rec.times]
        self.put("x_001.gps", track(times[::10]))
        path = os.path.join(self.root, "x_001.gps")
        self.assertEqual(R.track_state(path, rec), "whole 5")
        with open(path, "ab") as f:
            f.write(track([times[-1]], shift_ms=3600 * 1000))
        self.assertIn("after the recording's last trace", R.track_state(path, rec))

    def test_voice_notes(self):
        header = bytearray(46)
        header[0:4], header[8:16], header[38:42] = b"RIFF", b"WAVEfmt ", b"data"
        struct.pack_into("<I", header, 24, 8000)
        self.put("x_001_1.wav", bytes(header) + b"\x80" * 100)
        self.assertEqual(R.wav_state(os.path.join(self.root, "x_001_1.wav")), "whole 0")
        struct.pack_into("<I", header, 42, 100)
        self.put("x_001_1.wav", bytes(header) + b"\x80" * 100)
        self.assertEqual(R.wav_state(os.path.join(self.root, "x_001_1.wav")), "whole 100")
        self.put("x_001_1.wav", bytes(header) + b"\x80" * 60)
        self.assertIn("counts 100 bytes of sound, it holds 60", R.wav_state(os.path.join(self.root, "x_001_1.wav")))

    def test_a_label_log(self):
        path = os.path.join(self.root, "x_001.lbl")
        label = b"\x01" + bytes(R.LABEL_RECORD - 1)
        for held, expected in ((b"", "whole 0"), (label * 2, "whole 2"), (label * 2 + label[:20], "whole 2"),
                               (label + bytes(R.LABEL_RECORD * 3), "whole 1"),
                               (label + bytes(R.LABEL_RECORD) + label, "a label log with a label of zeros")):
            self.put("x_001.lbl", held)
            self.assertEqual(R.label_log_state(path), expected)


class ScanMatchesTest(unittest.TestCase):
    def test_what_comes_at_the_stop_is_missing_only_once_the_recording_is_finished(self):
        writer = ScanWriter("/nonexistent")
        for recording_state, expected in (("whole 10", True), ("whole 10 finished", False)):
            found = {"x_001.gpr2": recording_state}
            self.assertEqual(writer.matches("x_001.xls", None, ["whole report"], found), expected)
            self.assertEqual(writer.matches("x_001_1.wav", None, ["whole 100"], found), expected)
        # The track is made with the recording: missing beside a record, it is lost.
        self.assertFalse(writer.matches("x_001.gps", None, ["whole 3"], {"x_001.gpr2": "whole 10"}))
        self.assertTrue(writer.matches("x_001.gps", None, ["whole 3"], {"x_001.gpr2": "whole 0"}))

    def test_the_label_log_comes_and_goes_with_the_recording(self):
        writer = ScanWriter("/nonexistent")
        self.assertIn("x_001.lbl", writer.passing_names())
        self.assertEqual(set_name("x_001/x_001/x_001.lbl"), "x_001.lbl")
        for recording_state in ("whole 10", "whole 10 finished"):
            found = {"x_001.gpr2": recording_state}
            self.assertTrue(writer.matches("x_001.lbl", None, [None], found))
            self.assertTrue(writer.matches("x_001.lbl", "whole 2", [None], found))
            self.assertFalse(writer.matches("x_001.lbl", "a label log with a label of zeros", [None], found))


if __name__ == "__main__":
    unittest.main()
