"""Ctrl-C and Ctrl-Break under FreeDOS, as a DOS user presses them: in the
scan, the list, the disk-error dialog and the copy, with BREAK ON (FreeCOM's
default) and BREAK OFF.  Neither key may end the program, hang it, or show
"^C" on its screens; afterwards the user has the screen, cursor, drive and
directory, BREAK setting and interrupt vectors of before, and the machine
goes on with the batch."""

import os
import tempfile
import time
import unittest

from freedos import (PROGRAM_DIR, SetupTestCase, dialog_cells, driver, showing_dialog,
                     showing_list)
from fixtures import PAINT_CURSOR, State, painted_screen, terminated_screen
from floppies import mtool

OLD = b"an older installation"
# Sorted first, so Enter installs it; 600 KB take seconds on the floppy, so
# a key sent once the user's screen is back lands in the copy.
BIG = driver("Aaa Big Driver") + bytes(range(256)) * 2400
# Programs without the TOVREN header beside the drivers make the scan last
# a few seconds.
FILLERS = 200
HIDDEN_CURSOR = b"\x00\x20"  # 0040:0060h after the program hid the cursor

KEYS = ("ctrl-c", "ctrl-pause")
BREAK_STATES = ("ON", "OFF")


class Breaks(SetupTestCase):
    def setUp(self):
        super().setUp()
        self.add_drivers()
        self.b.put(PROGRAM_DIR + "\\TOVREN.COM", OLD)

    def start(self, state, **options):
        self.start_setup(before=["BREAK " + state, "A:\\DOSTEST STATE A:\\BEFORE.BIN"],
                         after=["A:\\DOSTEST STATE A:\\AFTER.BIN"], **options)

    def state(self, name):
        data = self.machine.a.read(name)
        self.assertIsNotNone(data, "the run left no " + name)
        return State(data)

    def key_consumed(self, key):
        """Sends `key` and waits until the program has read it; then half a
        second of the machine's time for anything DOS would write."""
        machine = self.machine
        machine.key(key)
        deadline = time.monotonic() + 30
        while not machine.keyboard_empty():
            self.assertLess(time.monotonic(), deadline, "the program did not read " + key)
            time.sleep(0.05)
        machine.settle()

    def check_after(self, state, level, want_level, screen, installed, current="A:\\"):
        """What every case leaves: the status, the user's screen and cursor,
        BREAK and the vectors as before, the drive and directory of the
        start (the root of the program's drive after a terminate), and
        TOVREN.COM with no temporary file beside it."""
        self.assertEqual(level, want_level)
        before, after = self.state("BEFORE.BIN"), self.state("AFTER.BIN")
        self.assertEqual(before.break_on, 1 if state == "ON" else 0)
        self.assertEqual(after.break_on, before.break_on, "the user's BREAK setting")
        self.assertEqual(after.vectors, before.vectors)
        self.assertEqual(after.break_flag & 0x80, 0, "a Ctrl-Break left pending")
        self.assertEqual(after.current, current)
        dump = self.dump()
        self.assertEqual(dump.screen, screen, "the screen:\n" + "\n".join(
            dump.row_text(row) for row in range(1, 26)))
        self.assertEqual(dump.cursor, PAINT_CURSOR)
        self.assertEqual(dump.cursor_shape, 0x0607)
        self.assertEqual(self.b.read(PROGRAM_DIR + "\\TOVREN.COM"), installed)
        self.assertEqual(self.temporary_files(), [])

    # ------------------------------------------- one phase, BREAK and key

    def in_the_list(self, state, key):
        self.start(state)
        machine = self.machine
        shown = machine.wait_for(showing_list, "the driver list")
        self.key_consumed(key)
        self.assertEqual(machine.screen().cells, shown.cells, "the list changed")
        machine.key("esc")
        self.check_after(state, machine.finish(), 1, painted_screen(), OLD)
        self.assertEqual(machine.a.read("OUT.TXT"), b"No driver selected.\r\n")

    def in_the_scan(self, state, key):
        folder = tempfile.mkdtemp(dir=self.machine.root)
        names = []
        for i in range(FILLERS):
            names.append(os.path.join(folder, "F%03d.COM" % i))
            with open(names[-1], "wb") as f:
                f.write(b"\xB8\x00\x4C\xCD\x21")
        mtool("mcopy", "-i", self.b.path, *names, "::/" + PROGRAM_DIR + "/")
        self.start(state)
        machine = self.machine
        deadline = time.monotonic() + 60
        while machine.memory(0x460, 2) != HIDDEN_CURSOR:
            self.assertLess(time.monotonic(), deadline, "the scan never began")
            time.sleep(0.02)
        # qemu drops keys sent while it stands still, so the key goes in
        # while the scan runs, and the list must not be there yet.
        machine.key(key)
        self.assertFalse(showing_list(machine.screen()), "the scan ended before the key")
        shown = machine.wait_for(showing_list, "the driver list", timeout=60)
        self.assertFalse(shown.contains("^C"), shown.text())
        machine.key("esc")
        self.check_after(state, machine.finish(), 1, painted_screen(), OLD)

    def in_the_dialog(self, state, key):
        self.start(state, b_read_only=True)
        machine = self.machine
        machine.wait_for(showing_list, "the driver list")
        machine.key("ret")
        expected = dialog_cells(painted_screen())
        machine.wait_for(lambda s: s.cells == expected, "the disk-error dialog")
        self.key_consumed(key)
        screen = machine.screen()
        self.assertTrue(showing_dialog(screen))
        self.assertEqual(screen.cells, expected, screen.text())
        machine.key("esc")
        self.check_after(state, machine.finish(), 2, terminated_screen(), OLD, current="B:\\")

    def in_the_copy(self, state, key):
        """The copy goes on to its end."""
        self.b.put(PROGRAM_DIR + "\\BIG.COM", BIG)
        self.start(state)
        machine = self.machine
        machine.wait_for(showing_list, "the driver list")
        machine.key("ret")
        # The user's screen is back when the copy begins.
        machine.wait_for(lambda s: s.cells == painted_screen(), "the user's screen")
        machine.key(key)
        self.check_after(state, machine.finish(), 1, painted_screen(), BIG)


def _case(phase, state, key):
    return lambda self: getattr(self, phase)(state, key)


# The table: each phase with BREAK ON and OFF, Ctrl-C and Ctrl-Break.
for _phase in ("in_the_scan", "in_the_list", "in_the_dialog", "in_the_copy"):
    for _state in BREAK_STATES:
        for _key in KEYS:
            setattr(Breaks, "test_%s_break_%s_%s" % (_phase.replace("in_the_", ""), _state.lower(),
                                                    _key.replace("-", "_")),
                    _case(_phase, _state, _key))


if __name__ == "__main__":
    unittest.main()
