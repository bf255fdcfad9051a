"""SETUP.EXE on FreeDOS over a real FAT floppy: the installation with its
stamp as the disk keeps it, a cancelled run, the file attributes DOS
reports, and keys redirected from a file."""

import unittest

import freedos
from freedos import PROGRAM_DIR, SetupTestCase, driver, showing_list
from fixtures import PAINT_CURSOR, painted_screen

THIRD = "MID.COM"


class Installation(SetupTestCase):
    def assert_user_screen_back(self, dump):
        self.assertEqual(dump.screen, painted_screen())
        self.assertEqual(dump.cursor, PAINT_CURSOR)
        self.assertEqual(dump.cursor_shape & 0x1F1F, 0x0607 & 0x1F1F)

    def test_down_down_enter_installs_the_third_driver_with_its_stamp(self):
        self.add_drivers()
        self.b.put(PROGRAM_DIR + "\\TOVREN.COM", b"an older installation")
        self.start_setup(after=["B:", "CD \\SOUND",
                                "A:\\DOSTEST STAMP TOVREN.COM %s > A:\\STAMP.TXT" % THIRD])
        machine = self.machine
        self.assertEqual(self.pick("down", "down", "ret"), 1)
        self.assertEqual(machine.a.read("OUT.TXT"), b"")
        self.assertEqual(self.b.read(PROGRAM_DIR + "\\TOVREN.COM"),
                         self.b.read(PROGRAM_DIR + "\\" + THIRD))
        self.assertEqual(self.temporary_files(), [])
        # The FAT directory entry as mtools reads it: the source's date and
        # time, and an ordinary file.
        installed = self.b.listing(PROGRAM_DIR + "\\TOVREN.COM").split()
        source = self.b.listing(PROGRAM_DIR + "\\" + THIRD).split()
        self.assertEqual(installed[2:], source[2:])
        self.assertEqual(installed[3:], ["2001-09-09", "1:46"])
        self.assertNotIn("R", self.b.attributes(PROGRAM_DIR + "\\TOVREN.COM"))
        # To the two seconds DOS keeps: the time and date words DOS reports.
        stamps = [line.split() for line in machine.a.read("STAMP.TXT").decode().splitlines()]
        self.assertEqual(stamps[0][0], "TOVREN.COM")
        self.assertEqual(stamps[0][1:], stamps[1][1:])
        self.assert_user_screen_back(self.dump())

    def test_escape_selects_nothing(self):
        self.add_drivers()
        self.start_setup()
        self.assertEqual(self.pick("esc"), 1)
        self.assertEqual(self.machine.a.read("OUT.TXT"), b"No driver selected.\r\n")
        self.assertFalse(self.b.exists(PROGRAM_DIR + "\\TOVREN.COM"))
        dump = self.dump()
        self.assert_user_screen_back(dump)
        self.assertEqual(dump.current, "A:\\")


class Attributes(SetupTestCase):
    def add_attribute_drivers(self):
        self.add_drivers([("MID.COM", "Mid Range DAC")])
        self.b.put(PROGRAM_DIR + "\\ALPHA.COM", driver("Alpha Read Only"),
                   mtime=freedos.SOURCE_TIME, attributes="r")
        self.b.put(PROGRAM_DIR + "\\BETA.COM", driver("Beta Hidden"), attributes="h")
        self.b.put(PROGRAM_DIR + "\\GAMMA.COM", driver("Gamma System"), attributes="s")

    def listed(self, screen):
        return [screen.row_text(row)[16:62].strip() for row in range(7, 20)
                if screen.row_text(row)[16:62].strip()]

    def test_read_only_destination_is_refused_and_kept(self):
        self.add_attribute_drivers()
        self.b.put(PROGRAM_DIR + "\\TOVREN.COM", b"kept", mtime=946684800, attributes="r")
        self.start_setup()
        screen = self.machine.wait_for(showing_list, "the driver list")
        # Hidden and system files are no drivers to offer; a read-only one is.
        self.assertEqual(self.listed(screen), ["Alpha Read Only", "Mid Range DAC"])
        self.machine.key("ret")
        self.assertEqual(self.machine.finish(), 1)
        self.assertEqual(self.machine.a.read("OUT.TXT"), b"Driver installation failed.\r\n")
        self.assertEqual(self.b.read(PROGRAM_DIR + "\\TOVREN.COM"), b"kept")
        self.assertIn("R", self.b.attributes(PROGRAM_DIR + "\\TOVREN.COM"))
        self.assertEqual(self.b.listing(PROGRAM_DIR + "\\TOVREN.COM").split()[3:],
                         ["2000-01-01", "0:00"])
        self.assertEqual(self.temporary_files(), [])

    def test_read_only_driver_is_installed_as_an_ordinary_file(self):
        self.add_attribute_drivers()
        self.start_setup()
        self.assertEqual(self.pick("ret"), 1)
        self.assertEqual(self.machine.a.read("OUT.TXT"), b"")
        self.assertEqual(self.b.read(PROGRAM_DIR + "\\TOVREN.COM"),
                         self.b.read(PROGRAM_DIR + "\\ALPHA.COM"))
        self.assertEqual(self.b.attributes(PROGRAM_DIR + "\\TOVREN.COM") & {"R", "H", "S"}, set())
        self.assertEqual(self.b.listing(PROGRAM_DIR + "\\TOVREN.COM").split()[3:],
                         ["2001-09-09", "1:46"])
        # The hidden and system files stay as they were.
        self.assertEqual(self.b.attributes(PROGRAM_DIR + "\\BETA.COM") & {"H"}, {"H"})
        self.assertEqual(self.b.attributes(PROGRAM_DIR + "\\GAMMA.COM") & {"S"}, {"S"})


class RedirectedKeys(SetupTestCase):
    def test_key_file_without_enter_or_escape_ends_the_run(self):
        self.add_drivers()
        self.machine.a.put("KEYS.BIN", b"\x00\x50\x00\x50")  # Down Down, then the end
        self.start_setup(redirect="< A:\\KEYS.BIN > A:\\OUT.TXT")
        self.assertEqual(self.machine.finish(timeout=30), 1)
        self.assertEqual(self.machine.a.read("OUT.TXT"), b"No driver selected.\r\n")
        self.assertFalse(self.b.exists(PROGRAM_DIR + "\\TOVREN.COM"))

    def test_key_file_chooses_a_driver(self):
        self.add_drivers()
        self.machine.a.put("KEYS.BIN", b"\x00\x50\x00\x50\x0d")
        self.start_setup(redirect="< A:\\KEYS.BIN > A:\\OUT.TXT")
        self.assertEqual(self.machine.finish(timeout=30), 1)
        self.assertEqual(self.machine.a.read("OUT.TXT"), b"")
        self.assertEqual(self.b.read(PROGRAM_DIR + "\\TOVREN.COM"),
                         self.b.read(PROGRAM_DIR + "\\" + THIRD))


if __name__ == "__main__":
    unittest.main()
