"""What the DOS-side test program leaves behind, read on the host."""

import os
import sys

import dosbox

sys.path.insert(0, os.path.join(dosbox.SOURCE, "tools"))
try:
    import mkdrivers
except ImportError:  # the generator is not there yet: the same layout here
    mkdrivers = None


def driver(description):
    if mkdrivers is not None:
        return mkdrivers.make_driver(description.encode("cp437"))
    return dosbox.make_driver(description)


# The sample drivers of the setup runs; in description order Alpha, Beta,
# Mid, Zed, so Down Down Enter picks MID.COM.
DRIVERS = [
    ("ZED.COM", "Zed Sound Card"),
    ("ALPHA.COM", "Alpha Sound Card"),
    ("MID.COM", "Mid Range DAC"),
    ("BETA.COM", "Beta Sound Card"),
]


def painted_screen():
    """The 4000 bytes DOSTEST PAINT puts on the screen."""
    cells = bytearray()
    for i in range(2000):
        cells += bytes([ord("A") + i % 26, 0x10 + i % 0x60])
    return bytes(cells)


PAINT_CURSOR = (5, 7)


def terminated_screen():
    """The painted start-up screen with "Installation terminated!" at the
    start-up cursor, in the attribute found there (blink bit clear)."""
    cells = bytearray(painted_screen())
    column, row = PAINT_CURSOR
    attribute = cells[((row - 1) * 80 + column - 1) * 2 + 1] & 0x7F
    for i, ch in enumerate(b"Installation terminated!"):
        at = ((row - 1) * 80 + column - 1 + i) * 2
        cells[at:at + 2] = bytes([ch, attribute])
    return bytes(cells)


class Dump:
    """A DOSTEST DUMP file: the screen, the BIOS cursor and cursor shape,
    the BIOS's inter-application bytes and the current directories."""

    def __init__(self, data):
        if len(data) != 4216:
            raise AssertionError("a dump is 4216 bytes, this one %d" % len(data))
        self.screen = data[:4000]
        position = data[4000] | data[4001] << 8
        self.cursor = ((position & 0xFF) + 1, (position >> 8) + 1)
        self.cursor_shape = data[4002] | data[4003] << 8
        self.ica = data[4004:4020]
        self.current = data[4020:4088].split(b"\0")[0].decode("ascii")
        self.dir_c = data[4088:4152].split(b"\0")[0].decode("ascii")
        self.dir_d = data[4152:4216].split(b"\0")[0].decode("ascii")

    def row_text(self, row):
        return bytes(self.screen[(row - 1) * 160:(row * 160):2]).decode("cp437")

    def cell(self, column, row):
        at = ((row - 1) * 80 + column - 1) * 2
        return self.screen[at], self.screen[at + 1]

    def ica_word(self, offset):
        return self.ica[offset] | self.ica[offset + 1] << 8


def painted_page(columns, rows):
    """The cells DOSTEST VIDEO paints on a page of columns x rows."""
    cells = bytearray()
    for i in range(columns * rows):
        cells += bytes([ord("A") + i % 26, 0x10 + i % 0x60])
    return bytes(cells)


def with_text(cells, columns, position, text, keep_attributes=False):
    """`cells` with `text` written from `position` (column, row) on: in the
    attribute found there without its blink bit, or, as DOS writes on the
    console, with each cell's attribute kept."""
    cells = bytearray(cells)
    column, row = position
    at = ((row - 1) * columns + column - 1) * 2
    attribute = cells[at + 1] & 0x7F
    for i, ch in enumerate(text.encode("ascii")):
        cells[at + 2 * i] = ch
        if not keep_attributes:
            cells[at + 2 * i + 1] = attribute
    return bytes(cells)


class State:
    """A DOSTEST STATE file: the video state (mode, size, active page and
    its start, its cursor, the cursor shape), BREAK, the BIOS's break flag,
    interrupts 1Bh, 23h and 24h as DOSTEST found them, the current
    directory, then every cell of the visible page."""

    HEADER = 92

    def __init__(self, data):
        if len(data) < self.HEADER:
            raise AssertionError("a state is at least %d bytes, this one %d" % (self.HEADER, len(data)))

        def word(at):
            return data[at] | data[at + 1] << 8

        self.mode, self.columns, self.rows, self.page = data[0:4]
        self.page_start = word(4)
        position = word(6)
        self.cursor = ((position & 0xFF) + 1, (position >> 8) + 1)
        self.cursor_shape = word(8)
        self.break_on = data[10]
        self.break_flag = data[11]
        self.vectors = {0x1B: word(12) | word(14) << 16, 0x23: word(16) | word(18) << 16,
                        0x24: word(20) | word(22) << 16}
        self.current = data[24:92].split(b"\0")[0].decode("ascii")
        self.cells = data[self.HEADER:]
        if len(self.cells) != self.columns * self.rows * 2:
            raise AssertionError("%d cell bytes for %dx%d" % (len(self.cells), self.columns, self.rows))

    def video(self):
        return (self.mode, self.columns, self.rows, self.page)


def results(text):
    """(passed names, failed lines, skipped names, done) of a RESULT.TXT."""
    passed, failed, skipped, done = [], [], [], False
    for line in text.decode("ascii", "replace").splitlines():
        if line.startswith("PASS "):
            passed.append(line[5:])
        elif line.startswith("FAIL "):
            failed.append(line[5:])
        elif line.startswith("SKIP "):
            skipped.append(line[5:])
        elif line == "DONE":
            done = True
    return passed, failed, skipped, done
