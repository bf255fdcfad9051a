"""The terminal's screen as 80x25 cells, each a character with its
foreground and background as PC palette numbers, read from what
`tmux capture-pane -p -e -N` prints: the colour escapes (SGR) are parsed
here and turned from the terminal's palette into the PC's."""

import re

COLUMNS = 80
ROWS = 25

# Terminal colour numbers 0-7 are in ANSI order (black, red, green, yellow,
# blue, magenta, cyan, white); the PC palette has blue and red, cyan and
# brown swapped.
ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]

# The PC text palette as RGB, for terminals given direct colours.
PC_RGB = [
    (0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170),
    (170, 0, 0), (170, 0, 170), (170, 85, 0), (170, 170, 170),
    (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255),
    (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255),
]

# Code page 437 as the terminal shows it: the control range as glyphs.
CP437 = ("\u0000☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
         + "".join(chr(c) for c in range(32, 127)) + "⌂"
         + bytes(range(128, 256)).decode("cp437"))


def cp437(data):
    """The glyphs of code page 437 bytes, control range included."""
    return "".join(CP437[b] for b in data)


def _ansi_colour(number):
    """A 256-colour palette number as a PC palette number (or the nearest)."""
    if number < 8:
        return ANSI_TO_PC[number]
    if number < 16:
        return 8 + ANSI_TO_PC[number - 8]
    if number < 232:
        n = number - 16
        levels = [0, 95, 135, 175, 215, 255]
        return _nearest_pc((levels[n // 36], levels[(n // 6) % 6], levels[n % 6]))
    grey = 8 + 10 * (number - 232)
    return _nearest_pc((grey, grey, grey))


def _nearest_pc(rgb):
    return min(range(16), key=lambda i: sum((a - b) ** 2 for a, b in zip(PC_RGB[i], rgb)))


class Cell:
    __slots__ = ("char", "fg", "bg")

    def __init__(self, char=" ", fg=None, bg=None):
        self.char = char
        self.fg = fg  # PC palette number, None for the terminal's default
        self.bg = bg

    def attribute(self):
        """The PC attribute byte; the terminal's defaults count as grey on black."""
        fg = 7 if self.fg is None else self.fg
        bg = 0 if self.bg is None else self.bg
        return (bg & 7) * 16 + fg

    def __repr__(self):
        return "Cell(%r, %s, %s)" % (self.char, self.fg, self.bg)


class Screen:
    """80x25 cells read back from the terminal.  Columns and rows count from 1."""

    def __init__(self, cells, raw=""):
        self.cells = cells
        self.raw = raw

    def cell(self, column, row):
        return self.cells[row - 1][column - 1]

    def text(self, row, first=1, last=COLUMNS):
        """The characters of `row` from column `first` to `last`, inclusive."""
        return "".join(c.char for c in self.cells[row - 1][first - 1:last])

    def attributes(self, row, first=1, last=COLUMNS):
        return [c.attribute() for c in self.cells[row - 1][first - 1:last]]

    def attribute(self, column, row):
        return self.cell(column, row).attribute()

    def lines(self):
        return [self.text(r) for r in range(1, ROWS + 1)]

    def contains(self, text):
        return any(text in line for line in self.lines())

    def find(self, text):
        """(column, row) where `text` first appears, or None."""
        for r, line in enumerate(self.lines(), 1):
            at = line.find(text)
            if at >= 0:
                return at + 1, r
        return None

    def same_cells(self, other):
        return all(a.char == b.char and a.attribute() == b.attribute()
                   for ra, rb in zip(self.cells, other.cells) for a, b in zip(ra, rb))

    def dump(self, attributes=False):
        out = []
        for r in range(1, ROWS + 1):
            out.append("%2d|%s|" % (r, self.text(r)))
            if attributes:
                out.append("  |%s|" % "".join("%x" % (a >> 4) for a in self.attributes(r)))
                out.append("  |%s|" % "".join("%x" % (a & 15) for a in self.attributes(r)))
        return "\n".join(out)

    def __str__(self):
        return self.dump()


_SGR = re.compile(r"\x1b\[([0-9;:]*)m")
_OTHER_ESCAPE = re.compile(r"\x1b(\[[0-9;?]*[A-Za-z]|\][^\x07\x1b]*(\x07|\x1b\\)|.)")


# The VT100 line-drawing set, which a program without a UTF-8 locale
# draws with (curses' ACS characters): tmux's capture shows those cells as
# their letters between SO (shift to the set) and SI (back).
DEC_GRAPHICS = {"l": "┌", "k": "┐", "m": "└", "j": "┘", "q": "─", "x": "│", "t": "├", "u": "┤",
                "w": "┬", "v": "┴", "n": "┼", "a": "▒", "0": "█", "`": "◆", "~": "·"}


def parse_capture(data, columns=COLUMNS, rows=ROWS):
    """Cells from `tmux capture-pane -p -e -N` output.  tmux carries the
    colour state (and the line-drawing set) from one line to the next, so
    the parse does too."""
    fg = bg = None
    bold = reverse = False
    graphics = False
    cells = []
    for line in data.split("\n")[:rows]:
        row = []
        i = 0
        while i < len(line):
            ch = line[i]
            if ch in "\x0e\x0f":
                graphics = ch == "\x0e"
                i += 1
                continue
            if graphics:
                ch = DEC_GRAPHICS.get(ch, ch)
            if ch == "\x1b":
                m = _SGR.match(line, i)
                if m:
                    fg, bg, bold, reverse = _apply_sgr(m.group(1), fg, bg, bold, reverse)
                    i = m.end()
                    continue
                m = _OTHER_ESCAPE.match(line, i)
                i = m.end() if m else i + 1
                continue
            shown_fg = fg
            if bold and shown_fg is not None and shown_fg < 8:
                shown_fg += 8
            if bold and shown_fg is None:
                shown_fg = 15
            cell_fg, cell_bg = shown_fg, bg
            if reverse:
                cell_fg = 0 if bg is None else bg
                cell_bg = 7 if fg is None else fg & 7
            row.append(Cell(ch, cell_fg, cell_bg))
            i += 1
        row = row[:columns]
        while len(row) < columns:
            row.append(Cell(" ", None, None))
        cells.append(row)
    while len(cells) < rows:
        cells.append([Cell(" ", None, None) for _ in range(columns)])
    return cells


def _apply_sgr(params, fg, bg, bold, reverse):
    parts = [p for p in re.split("[;:]", params)] if params else ["0"]
    values = [int(p) if p.isdigit() else 0 for p in parts]
    i = 0
    while i < len(values):
        v = values[i]
        if v == 0:
            fg = bg = None
            bold = reverse = False
        elif v == 1:
            bold = True
        elif v == 22:
            bold = False
        elif v == 7:
            reverse = True
        elif v == 27:
            reverse = False
        elif 30 <= v <= 37:
            fg = ANSI_TO_PC[v - 30]
        elif v == 39:
            fg = None
        elif 40 <= v <= 47:
            bg = ANSI_TO_PC[v - 40]
        elif v == 49:
            bg = None
        elif 90 <= v <= 97:
            fg = 8 + ANSI_TO_PC[v - 90]
        elif 100 <= v <= 107:
            bg = 8 + ANSI_TO_PC[v - 100]
        elif v in (38, 48) and i + 1 < len(values):
            if values[i + 1] == 5 and i + 2 < len(values):
                colour = _ansi_colour(values[i + 2])
                i += 2
            elif values[i + 1] == 2 and i + 4 < len(values):
                colour = _nearest_pc(tuple(values[i + 2:i + 5]))
                i += 4
            else:
                colour = None
                i += 1
            if v == 38:
                fg = colour
            else:
                bg = colour
        i += 1
    return fg, bg, bold, reverse
