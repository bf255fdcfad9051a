"""Real disk errors under FreeDOS: the floppy in B: write-protected or taken
out while SETUP.EXE runs from it, so that DOS raises INT 24h itself and the
program's own dialog answers it."""

import time
import unittest

from freedos import (PROGRAM_DIR, SetupTestCase, dialog_cells, showing_dialog,
                     showing_list)
from fixtures import PAINT_CURSOR, painted_screen, terminated_screen
from machines import MachineEnded

OLD = b"an older installation"


class DiskErrors(SetupTestCase):
    def setUp(self):
        super().setUp()
        self.add_drivers()
        self.b.put(PROGRAM_DIR + "\\TOVREN.COM", OLD)

    def wait_until(self, condition, what, timeout=30):
        deadline = time.monotonic() + timeout
        while not condition():
            self.assertLess(time.monotonic(), deadline, "no " + what)
            time.sleep(0.05)

    def test_write_protected_disk_raises_the_dialog_over_the_users_screen(self):
        self.start_setup()
        machine = self.machine
        machine.wait_for(showing_list, "the driver list")
        # The write-protect tab set while the list shows.
        machine.insert_b(read_only=True)
        machine.key("ret")
        # The copy starts after the user's screen is back: the dialog stands
        # over it, cell for cell and attribute for attribute.
        expected = dialog_cells(painted_screen())
        screen = machine.wait_for(showing_dialog, "the disk-error dialog")
        self.assertEqual(screen.cells, expected)
        # R: the dialog goes, DOS retries, the disk is still protected, and
        # the dialog is drawn anew, exactly as before.
        machine.key("r")
        self.wait_until(self.machine.keyboard_empty, "the dialog reading R")
        machine.wait_for(lambda s: s.cells == expected, "the dialog drawn again")
        # Still there a moment later: this dialog waits for the next key.
        time.sleep(0.5)
        self.assertEqual(machine.screen().cells, expected)
        machine.key("esc")
        self.assertEqual(machine.finish(), 2)
        dump = self.dump()
        self.assertEqual(dump.screen, terminated_screen())
        self.assertEqual(dump.cursor, PAINT_CURSOR)
        self.assertEqual(dump.current, "B:\\")
        self.assertEqual(self.b.read(PROGRAM_DIR + "\\TOVREN.COM"), OLD)
        self.assertEqual(self.temporary_files(), [])

    def test_disk_taken_out_and_put_back_then_retried_installs(self):
        self.start_setup(after=["B:", "CD \\SOUND",
                                "A:\\DOSTEST STAMP TOVREN.COM MID.COM > A:\\STAMP.TXT"])
        machine = self.machine
        machine.wait_for(showing_list, "the driver list")
        machine.eject_b()
        for key in ("down", "down", "ret"):
            machine.key(key)
        machine.wait_for(showing_dialog, "the disk-error dialog")
        machine.insert_b()
        machine.key("r")
        self.assertEqual(machine.finish(), 1)
        self.assertEqual(self.b.read(PROGRAM_DIR + "\\TOVREN.COM"),
                         self.b.read(PROGRAM_DIR + "\\MID.COM"))
        self.assertEqual(self.temporary_files(), [])
        stamps = [line.split() for line in machine.a.read("STAMP.TXT").decode().splitlines()]
        self.assertEqual(stamps[0][1:], stamps[1][1:])
        self.assertEqual(self.dump().screen, painted_screen())

    def test_escape_with_the_disk_still_out_ends_the_run_at_once(self):
        self.start_setup(spy=True)
        machine = self.machine
        machine.wait_for(showing_list, "the driver list")
        machine.eject_b()
        machine.key("ret")
        machine.wait_for(showing_dialog, "the disk-error dialog")
        machine.key("esc")
        # One Esc ends the program: the clean-up on the way out meets the
        # missing disk again, and that must not raise another dialog.  Once
        # the Esc is read, a dialog still seen a third of a second later, as
        # the machine counts time, is one that waits for another key.
        self.wait_until(self.machine.keyboard_empty, "the dialog reading Esc")
        deadline = time.monotonic() + 30
        seen = None
        while not machine.ended():
            try:
                screen = machine.screen()
                ticks = self.machine.bios_ticks()
            except MachineEnded:
                break
            if showing_dialog(screen):
                if seen is not None and ticks - seen > 6:
                    self.fail("another dialog after the first Esc:\n" + screen.text())
                if seen is None or ticks < seen:  # the first sight, or past midnight
                    seen = ticks
            else:
                seen = None
            self.assertLess(time.monotonic(), deadline, "the run did not end:\n" + screen.text())
            time.sleep(0.05)
        self.assertEqual(machine.finish(), 2)
        self.assertEqual(self.b.read(PROGRAM_DIR + "\\TOVREN.COM"), OLD)
        self.assertEqual(self.temporary_files(), [])
        self.assertEqual(self.dump().screen, terminated_screen())
        # The way out closed only handles the program had opened, and
        # deleted nothing: the temporary file was never made.
        spy = self.spy_log()
        self.assertEqual(spy["exit"], "2")
        self.assertLessEqual(int(spy["closes"]), int(spy["opens"]), spy)
        self.assertEqual(spy["deletes"], "0", spy)

    def test_key_file_ending_in_the_dialog_terminates(self):
        # Enter chooses, the protected disk raises the dialog, and the key
        # file has nothing left: the dialog reads Esc instead of spinning.
        self.machine.a.put("KEYS.BIN", b"\r")
        self.start_setup(redirect="< A:\\KEYS.BIN > A:\\OUT.TXT", b_read_only=True)
        self.assertEqual(self.machine.finish(timeout=30), 2)
        self.assertEqual(self.machine.a.read("OUT.TXT"), b"")
        self.assertEqual(self.dump().screen, terminated_screen())
        self.assertEqual(self.b.read(PROGRAM_DIR + "\\TOVREN.COM"), OLD)


if __name__ == "__main__":
    unittest.main()
