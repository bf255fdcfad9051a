"""SETUP.EXE end to end in DOSBox over a folder of sample drivers: the key
file on standard input drives the run, standard output goes to a file, and
the test program DOSTEST.EXE paints the screen before and dumps it after."""

import os
import unittest

import dosbox
from fixtures import DRIVERS, Dump, PAINT_CURSOR, State, driver, painted_screen

THIRD = "MID.COM"
DOWN_DOWN_ENTER = b"\x00\x50\x00\x50\x0d"


class SetupRun(unittest.TestCase):
    def setUp(self):
        dosbox.dosbox_binary()
        for program in (dosbox.SETUP_EXE, dosbox.DOSTEST_EXE):
            self.assertTrue(os.path.exists(program), "%s is not built" % program)
        self.run_ = dosbox.DosboxRun()
        self.addCleanup(self.run_.cleanup)
        self.run_.copy_in(dosbox.DOSTEST_EXE, "DOSTEST.EXE")
        self.run_.copy_in(dosbox.SETUP_EXE, "SUB\\SETUP.EXE")

    def add_drivers(self):
        for name, description in DRIVERS:
            self.run_.put("SUB\\" + name, driver(description))
        # A .COM file without the signature is no driver.
        self.run_.put("SUB\\OTHER.COM", b"\xB8\x00\x4C\xCD\x21" + b"\0" * 60)
        os.utime(self.run_.path("SUB", THIRD), (1_000_000_000, 1_000_000_000))

    def batch(self, lines, **options):
        log = self.run_.run(lines, **options)
        self.assertFalse(self.run_.timed_out, "DOSBox did not finish:\n" + log)
        return log

    def run_setup(self, keys, start=("C:", "\\"), command="C:\\SUB\\SETUP.EXE",
                  last_key=b"\x1b", **options):
        """Paints the screen, runs SETUP.EXE from `start` with `keys` (and a
        last key that is never read), then dumps screen and directories;
        answers (errorlevel, output, dump)."""
        self.run_.put("KEYS.BIN", keys + last_key)
        self.batch(["C:\\DOSTEST PAINT", start[0], "CD " + start[1],
                    command + " < C:\\KEYS.BIN > C:\\OUT.TXT"] +
                   dosbox.exact_errorlevel_lines("C:\\EL.TXT") +
                   ["C:\\DOSTEST DUMP C:\\DUMP.BIN", "C:"], **options)
        for name in ("EL.TXT", "OUT.TXT", "DUMP.BIN"):
            self.assertTrue(self.run_.exists(name), "the run left no " + name)
        return (self.run_.read("EL.TXT").strip().decode(), self.run_.read("OUT.TXT"),
                Dump(self.run_.read("DUMP.BIN")))

    def assert_user_screen_back(self, dump):
        self.assertEqual(dump.screen, painted_screen())
        self.assertEqual(dump.cursor, PAINT_CURSOR)
        self.assertEqual(dump.cursor_shape, 0x0607)

    def test_no_drivers(self):
        level, output, dump = self.run_setup(b"")
        self.assertEqual(output, b"No sound drivers found.\r\n")
        self.assertEqual(level, "1")
        self.assert_user_screen_back(dump)
        self.assertEqual(dump.current, "C:\\")
        self.assertEqual(dump.dir_c, "")

    def test_escape(self):
        self.add_drivers()
        level, output, dump = self.run_setup(b"\x1b")
        self.assertEqual(output, b"No driver selected.\r\n")
        self.assertEqual(level, "1")
        self.assertFalse(self.run_.exists("SUB\\TOVREN.COM"))
        self.assert_user_screen_back(dump)

    def test_down_down_enter_installs_the_third_driver(self):
        self.add_drivers()
        self.run_.put("SUB\\TOVREN.COM", b"an older installation")
        self.run_.put("KEYS.BIN", DOWN_DOWN_ENTER + b"\x1b")
        # DOSTEST SPY runs SETUP.EXE with INT 21h watched and records the
        # stamps it sets: DOSBox accepts a stamp on a mounted folder but
        # does not keep it, so the stamp is checked as SETUP hands it over.
        self.batch(["DOSTEST PAINT",
                    "DOSTEST SPY SPY.TXT C:\\SUB\\SETUP.EXE < KEYS.BIN > OUT.TXT"] +
                   dosbox.exact_errorlevel_lines("EL.TXT") +
                   ["DOSTEST DUMP DUMP.BIN", "CD SUB", "..\\DOSTEST STAMP %s > ..\\STAMP.TXT" % THIRD])
        self.assertEqual(self.run_.read("EL.TXT"), b"1\r\n")
        self.assertEqual(self.run_.read("OUT.TXT"), b"")
        self.assertEqual(self.run_.read("SUB\\TOVREN.COM"), self.run_.read("SUB\\" + THIRD))
        self.assertEqual(sorted(n for n in os.listdir(self.run_.path("SUB")) if n.endswith("$$$")), [])
        spy = dict(line.split(" ", 1) for line in self.run_.read("SPY.TXT").decode().splitlines())
        source = self.run_.read("STAMP.TXT").decode().split()
        self.assertEqual(source[0], THIRD)
        self.assertEqual(spy["stamp"], "%s %s" % (source[1], source[2]))
        self.assertEqual(spy["exit"], "1")
        dump = Dump(self.run_.read("DUMP.BIN"))
        self.assert_user_screen_back(dump)

    def test_key_file_without_enter_or_escape_selects_nothing(self):
        # At the end of the key file the run must not spin on it for ever.
        self.add_drivers()
        level, output, dump = self.run_setup(b"\x00\x50\x00\x50", last_key=b"", timeout=30)
        self.assertEqual(output, b"No driver selected.\r\n")
        self.assertEqual(level, "1")
        self.assertFalse(self.run_.exists("SUB\\TOVREN.COM"))
        self.assert_user_screen_back(dump)

    def test_read_only_installed_driver_on_the_host_is_kept(self):
        # DOSBox reports attribute 20h for a host file of mode 0444, so only
        # the refused open for writing tells SETUP the file is read-only.
        # A DOSBox with root's override of file permissions can write any
        # host file, and DOS cannot tell; root without that override, and an
        # ordinary user, are refused.
        if os.geteuid() == 0:
            cases = [("root without the permission override", dosbox.ROOT_WITHOUT_OVERRIDE),
                     ("unprivileged user", dosbox.NOBODY)]
        else:
            cases = [("unprivileged user", None)]
        for label, prefix in cases:
            with self.subTest(label):
                if prefix is not None and not dosbox.prefix_works(prefix):
                    raise dosbox.needs.capability_skip(
                        "setpriv running DOSBox as " + label + " (withheld by this machine)")
                self.setUp()
                self.add_drivers()
                target = self.run_.put("SUB\\TOVREN.COM", b"kept")
                os.chmod(target, 0o444)
                level, output, dump = self.run_setup(DOWN_DOWN_ENTER, as_user=prefix)
                self.assertEqual((level, output), ("1", b"Driver installation failed.\r\n"))
                self.assertEqual(self.run_.read("SUB\\TOVREN.COM"), b"kept")
                self.assertEqual(os.stat(target).st_mode & 0o777, 0o444)
                self.assertEqual([n for n in os.listdir(self.run_.path("SUB")) if n.endswith("$$$")], [])
                self.assert_user_screen_back(dump)

    def test_started_from_another_drive_and_directory(self):
        self.add_drivers()
        self.run_.add_drive("D")
        self.run_.put("WORK\\X.TXT", b"", drive="D")
        level, output, dump = self.run_setup(b"\x1b", start=("D:", "\\WORK"))
        self.assertEqual(output, b"No driver selected.\r\n")
        self.assertEqual(level, "1")
        # Back on the starting drive in the starting directory; the
        # program's drive keeps the program directory.
        self.assertEqual(dump.current, "D:\\WORK")
        self.assertEqual(dump.dir_d, "WORK")
        self.assertEqual(dump.dir_c, "SUB")

    def test_installs_from_another_drive_into_the_program_directory(self):
        self.add_drivers()
        self.run_.add_drive("D")
        self.run_.put("WORK\\X.TXT", b"", drive="D")
        level, output, dump = self.run_setup(DOWN_DOWN_ENTER, start=("D:", "\\WORK"))
        self.assertEqual((level, output), ("1", b""))
        self.assertEqual(self.run_.read("SUB\\TOVREN.COM"), self.run_.read("SUB\\" + THIRD))
        self.assertFalse(self.run_.exists("WORK\\TOVREN.COM", drive="D"))
        self.assertEqual(dump.current, "D:\\WORK")

    def test_temporary_names_taken_by_others_are_passed_over(self):
        # What lies under the copy's temporary names is somebody else's: a
        # directory, a read-only file.  The copy takes the next free name
        # and leaves both as they were.
        self.add_drivers()
        os.mkdir(self.run_.path("SUB", "TOVREN.$$$"))
        taken = self.run_.put("SUB\\TOVREN.$01", b"somebody else's")
        os.chmod(taken, 0o444)
        level, output, dump = self.run_setup(DOWN_DOWN_ENTER)
        self.assertEqual((level, output), ("1", b""))
        self.assertEqual(self.run_.read("SUB\\TOVREN.COM"), self.run_.read("SUB\\" + THIRD))
        self.assertTrue(os.path.isdir(self.run_.path("SUB", "TOVREN.$$$")))
        self.assertEqual(os.listdir(self.run_.path("SUB", "TOVREN.$$$")), [])
        self.assertEqual(self.run_.read("SUB\\TOVREN.$01"), b"somebody else's")
        self.assertEqual(sorted(n for n in os.listdir(self.run_.path("SUB")) if n.startswith("TOVREN.$")),
                         ["TOVREN.$$$", "TOVREN.$01"])
        self.assert_user_screen_back(dump)

    def test_the_users_screen_comes_back_on_other_screens(self):
        # DOSBox's own video BIOS as a second witness: 50 lines, 40 columns
        # (of 25, 43 and 50 lines) and display page 1 as they were after Esc
        # and an installation.
        self.add_drivers()
        for kind, video in (("L50", (3, 80, 50, 0)), ("C40", (1, 40, 25, 0)),
                            ("C40L50", (1, 40, 50, 0)), ("C40L43", (1, 40, 43, 0)),
                            ("PAGE1", (3, 80, 25, 1))):
            for keys in (b"", DOWN_DOWN_ENTER):
                with self.subTest(kind=kind, keys=keys):
                    self.run_.put("KEYS.BIN", keys + b"\x1b")
                    self.batch(["C:\\DOSTEST VIDEO " + kind, "C:\\DOSTEST STATE C:\\BEFORE.BIN",
                                "C:\\SUB\\SETUP.EXE < C:\\KEYS.BIN > C:\\OUT.TXT",
                                "C:\\DOSTEST STATE C:\\AFTER.BIN"])
                    before = State(self.run_.read("BEFORE.BIN"))
                    after = State(self.run_.read("AFTER.BIN"))
                    self.assertEqual(before.video(), video)
                    self.assertEqual(after.video(), before.video())
                    self.assertEqual(after.cells, before.cells)
                    self.assertEqual(after.cursor, before.cursor)
                    self.assertEqual(after.cursor_shape, 0x0607)


if __name__ == "__main__":
    unittest.main()
