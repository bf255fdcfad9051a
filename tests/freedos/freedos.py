"""SETUP.EXE on a real DOS kernel: the FreeDOS machine (tests/support/
machines.py: the boot floppy in a headless qemu, a fresh data floppy B: per
run) with SETUP.EXE and the sample drivers in B:\\SOUND, DOSTEST.EXE (the
tests' DOS program) on A:, and what the program's screens look like there.
Without the boot image or qemu every test skips, saying what is missing.
"""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "dos"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import dosbox  # noqa: E402  (paths of the built programs)
import machines  # noqa: E402
from fixtures import DRIVERS, Dump, driver  # noqa: E402


class Machine(machines.FreeDOS):
    """A FreeDOS run with DOSTEST.EXE on A:; SETUP.EXE and DOSTEST.EXE must
    have been built."""

    def __init__(self):
        machines.require_freedos()
        for program in (dosbox.SETUP_EXE, dosbox.DOSTEST_EXE):
            if not os.path.exists(program):
                raise AssertionError("%s is not built" % program)
        super().__init__(programs=(dosbox.DOSTEST_EXE,))


# ------------------------------------------------------------ the setup runs

PROGRAM_DIR = "SOUND"
SETUP = "B:\\SOUND\\SETUP.EXE"
# 2001-09-09 01:46:40 UTC: an even second, so DOS keeps it exactly.
SOURCE_TIME = 1_000_000_000
LIST_TITLE = "Sound Drivers Available"
DIALOG_TEXT = "A disk error has occured!"
DIALOG_LAST_LINE = "Press ESC to terminate Install Program."


def dialog_cells(under):
    """`under` (4000 bytes) with the disk-error dialog drawn over it: a
    single-line frame (15,10)-(66,16) white on red, blanks inside, the three
    lines centred on column 40."""
    cells = bytearray(under)
    attribute = 0x4F

    def put(column, row, character):
        at = ((row - 1) * 80 + column - 1) * 2
        cells[at:at + 2] = bytes([character, attribute])

    for row in range(10, 17):
        for column in range(15, 67):
            put(column, row, 0x20)
    for column in range(16, 66):
        put(column, 10, 0xC4)
        put(column, 16, 0xC4)
    for row in range(11, 16):
        put(15, row, 0xB3)
        put(66, row, 0xB3)
    put(15, 10, 0xDA)
    put(66, 10, 0xBF)
    put(15, 16, 0xC0)
    put(66, 16, 0xD9)
    for row, text in ((11, DIALOG_TEXT), (14, "Press 'R' to retry."),
                      (15, DIALOG_LAST_LINE)):
        start = 41 - len(text) // 2  # columns 29-53, 32-50, 22-60
        for i, ch in enumerate(text.encode("ascii")):
            put(start + i, row, ch)
    return bytes(cells)


def showing_list(screen):
    """The list box drawn, its entries in, and the bar (white on black) on
    its first row: the picker is waiting for keys."""
    return (screen.contains(LIST_TITLE) and screen.cell(17, 7)[1] == 0x0F and
            screen.cell(62, 7)[1] == 0x0F)


def showing_dialog(screen):
    """The dialog drawn to its last line."""
    return screen.contains(DIALOG_TEXT) and screen.contains(DIALOG_LAST_LINE)


class SetupTestCase(unittest.TestCase):
    """A machine with SETUP.EXE and the sample drivers in B:\\SOUND."""

    def setUp(self):
        self.machine = Machine()
        self.addCleanup(self.machine.cleanup)
        self.b = self.machine.b
        self.b.mkdir(PROGRAM_DIR)
        with open(dosbox.SETUP_EXE, "rb") as f:
            self.b.put(PROGRAM_DIR + "\\SETUP.EXE", f.read())

    def add_drivers(self, drivers=DRIVERS):
        for name, description in drivers:
            self.b.put(PROGRAM_DIR + "\\" + name, driver(description), mtime=SOURCE_TIME)

    def start_setup(self, redirect="> A:\\OUT.TXT", after=(), spy=False, before=(), **options):
        """`before`, the user's screen painted, SETUP run from A:\\ (under
        DOSTEST SPY, which logs to A:\\SPY.TXT, if asked), then the screen,
        cursor and directories dumped to A:\\DUMP.BIN."""
        command = SETUP + " " + redirect
        if spy:
            command = "A:\\DOSTEST SPY A:\\SPY.TXT " + command
        self.machine.start(list(before) + ["A:\\DOSTEST PAINT", command],
                           after=["A:\\DOSTEST DUMP A:\\DUMP.BIN"] + list(after), **options)

    def pick(self, *keys):
        """Waits for the driver list, sends `keys` and waits for the run to
        end; the errorlevel it caught."""
        self.machine.wait_for(showing_list, "the driver list")
        for key in keys:
            self.machine.key(key)
        return self.machine.finish()

    def dump(self):
        data = self.machine.a.read("DUMP.BIN")
        self.assertIsNotNone(data, "the run left no DUMP.BIN")
        return Dump(data)

    def spy_log(self):
        data = self.machine.a.read("SPY.TXT")
        self.assertIsNotNone(data, "DOSTEST SPY left no log")
        return dict(line.split(" ", 1) for line in data.decode().splitlines())

    def temporary_files(self):
        """The copy's temporary files in the program's folder: TOVREN.$$$
        and TOVREN.$01 to TOVREN.$15."""
        return [n for n in self.b.names(PROGRAM_DIR) if n.startswith("TOVREN.$")]
