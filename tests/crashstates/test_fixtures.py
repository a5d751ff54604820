"""The sets the crash explorer's writers start from (scripts/crashstates_lib/fixtures.py, with the
build's vx_demogen): every kind of companion a survey has is in them, and no file of one set is
like the same file of another, so that a file of one set found in another's place is never taken
for its own (a gain profile that every set had alike hid a mix of two sets)."""
import os
import shutil
import struct
import tempfile
import unittest

from crashstates_lib import records
from crashstates_lib.base import digest
from crashstates_lib.fixtures import survey_set
from crashstates_lib.writers import WRITER_CLASSES

BUILD = os.environ.get("VX_BUILD_DIR", "")
ONE_CHANNEL = (".gpr2", ".gps", ".ldt", ".ard", ".1.gp", "_1.wav", "_2.wav", ".panoPelvar", ".htm", ".xls")
TWO_CHANNELS = (".gpr2", ".gps", "_1.ldt", "_2.ldt", "_1.ard", "_2.ard", ".1.gp", ".2.gp", "_1.wav", "_2.wav",
                ".panoPelvar", "_1.htm", "_2.htm", "_1.xls", "_2.xls")


@unittest.skipUnless(os.access(os.path.join(BUILD, "tools", "vx_demogen"), os.X_OK), "needs VX_BUILD_DIR with vx_demogen")
class FixturesTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="crashstates-fixtures-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def survey(self, stem, seed, channels):
        survey_set(BUILD, os.path.join(self.root, stem + ".gpr2"), seed, 400, channels)
        return sorted(n[len(stem):] for n in os.listdir(self.root) if n.startswith(stem) and n[len(stem)] in "._")

    def photos(self, path):
        with open(path, "rb") as f:
            data = f.read()
        layout = records.recording_layout(data)
        tail = records.tail_state(data, layout["start"] + layout["count"] * layout["record"], layout["labels"])
        return tail[1]

    def test_every_kind_of_companion_of_one_and_of_two_channels(self):
        self.assertEqual(self.survey("x", 7, 1), sorted(ONE_CHANNEL))
        self.assertEqual(self.survey("t", 9, 2), sorted(TWO_CHANNELS))
        # A photo in each radargram.
        self.assertTrue(self.photos(os.path.join(self.root, "x.gpr2")))
        self.assertTrue(self.photos(os.path.join(self.root, "t.gpr2")))

    def test_two_sets_differ_in_every_file(self):
        self.survey("x", 7, 1)
        self.survey("y", 8, 1)
        for ending in ONE_CHANNEL:
            self.assertNotEqual(digest(os.path.join(self.root, "x" + ending)), digest(os.path.join(self.root, "y" + ending)),
                                ending)

    def test_the_channels_of_a_set_differ(self):
        self.survey("t", 9, 2)
        for one, two in ((".1.gp", ".2.gp"), ("_1.ldt", "_2.ldt"), ("_1.xls", "_2.xls")):
            self.assertNotEqual(digest(os.path.join(self.root, "t" + one)), digest(os.path.join(self.root, "t" + two)))

    def test_gain_profiles_stay_readable(self):
        self.survey("x", 7, 1)
        with open(os.path.join(self.root, "x.1.gp"), "rb") as f:
            data = f.read()
        self.assertEqual((len(data) - 5) % 16, 0)
        points = [struct.unpack_from("<dd", data, at) for at in range(5, len(data), 16)]
        self.assertTrue(points)
        self.assertTrue(all(0.0 <= gain <= 1.0 for gain, _ in points))

    def test_a_save_as_onto_an_older_set_has_kinds_to_keep_aside(self):
        # y has a panorama and voice notes, x none: the Save as keeps y's as y.replaced.*.
        writer = WRITER_CLASSES["viewer-saveas-onto"](BUILD)
        folder = os.path.join(self.root, "onto")
        writer.make_fixture(folder)
        names = set(os.listdir(folder))
        for ending in (".panoPelvar", "_1.wav", "_2.wav"):
            self.assertIn("y" + ending, names)
            self.assertNotIn("x" + ending, names)
        # What lies beside it: another radargram with its track and voice note, a user's files,
        # what earlier readers set aside.
        for name in ("z.gpr2", "z.gps", "z_1.wav", "v_1.wav", "v.xls", "x.set-aside.ldt", "x.gpr2.journal.set-aside"):
            self.assertIn(name, names)


if __name__ == "__main__":
    unittest.main()
