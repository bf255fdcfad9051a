"""Drives the real tovren-setup binary in a private tmux server at 80x25.

A Terminal owns one tmux server (its own socket, no configuration file) with
one 80x25 window running a plain shell.  Tests type shell commands into it,
send keys, poll the screen until it shows what they wait for and read the
screen back as 80x25 cells, each with its character and its foreground and
background colour as PC palette numbers.

Environment (ctest sets it): TOVREN_BUILD, the build folder holding
tovren-setup; TOVREN_SOURCE, the source folder; TOVREN_SANITIZE, "1" in the
sanitizer build.
"""

import atexit
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

COLUMNS = 80
ROWS = 25

# How long a wait for the screen, a file or the program may take: long
# enough for a slow machine busy with other tests (a wait ends as soon as
# its condition holds, so a passing run never waits this long).
DEADLINE = 30

SOURCE = os.environ.get("TOVREN_SOURCE") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("TOVREN_BUILD") or os.path.join(SOURCE, "build")
SANITIZE = os.environ.get("TOVREN_SANITIZE", "0") in ("1", "ON", "on", "TRUE", "true")
PROGRAM = os.path.join(BUILD, "tovren-setup")

sys.path.insert(0, os.path.join(SOURCE, "tools"))
sys.path.insert(0, os.path.join(SOURCE, "tests"))
import mkdrivers  # noqa: E402  (the project's own driver generator)
import needs  # noqa: E402

make_driver = mkdrivers.make_driver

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


def terminfo_name():
    """tmux-256color when the terminfo database has it, else screen-256color."""
    for name in ("tmux-256color", "screen-256color"):
        if subprocess.run(["infocmp", name], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0:
            return name
    return "screen"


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
    colour state from one line to the next, so the parse does too."""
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


_live_servers = set()


def _socket_path(socket):
    folder = os.environ.get("TMUX_TMPDIR") or "/tmp"
    return os.path.join(folder, "tmux-%d" % os.getuid(), socket)


def _kill_server(socket):
    subprocess.run(["tmux", "-L", socket, "-f", "/dev/null", "kill-server"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _live_servers.discard(socket)
    # A killed server leaves its socket file behind.
    try:
        os.unlink(_socket_path(socket))
    except OSError:
        pass


def _kill_all():
    for socket in list(_live_servers):
        _kill_server(socket)


atexit.register(_kill_all)

# A test run stopped from outside (ctest's timeout) still takes its tmux
# servers down.
if signal.getsignal(signal.SIGTERM) == signal.SIG_DFL:
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))


class Terminal:
    """A private tmux server with one 80x25 window running a shell."""

    def __init__(self, folder, env=None, prefix=None):
        needs.tool("tmux", "tmux")
        self.folder = folder
        self.socket = "tovren-e2e-%d-%d" % (os.getpid(), id(self))
        self.term = terminfo_name()
        environment = {
            "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "TZ": "UTC",
            "PS1": "$ ", "HISTFILE": "/dev/null", "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        }
        # The sanitizer build's settings reach the program in the terminal too.
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                environment[name] = os.environ[name]
        environment.update(env or {})
        shell = "exec env -i %s %s bash --norc --noprofile" % (
            " ".join("%s=%s" % (k, _quote(v)) for k, v in environment.items()),
            "TERM=%s" % self.term)
        if prefix:
            shell = prefix + " " + _quote(shell)
        _live_servers.add(self.socket)
        self._tmux("new-session", "-d", "-s", "boot", "-x", str(COLUMNS), "-y", str(ROWS), ";",
                   "set", "-g", "status", "off", ";",
                   "set", "-g", "default-terminal", self.term, ";",
                   "set", "-g", "history-limit", "0", ";",
                   "new-session", "-d", "-s", "e2e", "-x", str(COLUMNS), "-y", str(ROWS),
                   "-c", folder, shell, ";",
                   "kill-session", "-t", "boot")
        self.wait_for(lambda s: s.contains("$"), what="the shell prompt")

    # ---------------------------------------------------------------- tmux
    def _tmux(self, *args, check=True):
        result = subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
        if check and result.returncode != 0:
            raise RuntimeError("tmux %s failed: %s" % (" ".join(args),
                                                      result.stderr.decode(errors="replace")))
        return result.stdout.decode("utf-8", errors="replace")

    def close(self):
        if self.socket in _live_servers:
            _kill_server(self.socket)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # ---------------------------------------------------------------- input
    def type(self, text):
        """Types `text` literally, then Enter, as a command at the shell's
        prompt: first waits for the shell to show its prompt with the
        cursor after it.  (Typed ahead, while a command still runs, the
        text would be echoed by the terminal wherever the output stood,
        and the shell's next prompt would come below it.)"""
        self.wait_for_prompt()
        self._tmux("send-keys", "-t", "e2e", "-l", text)
        self._tmux("send-keys", "-t", "e2e", "Enter")

    def send(self, *keys):
        """tmux key names: Down, Up, Left, Right, Enter, Escape, r, ..."""
        for key in keys:
            self._tmux("send-keys", "-t", "e2e", key)

    def send_bytes(self, data):
        self._tmux("send-keys", "-t", "e2e", "-H", *["%02x" % b for b in data])

    def resize(self, columns, rows):
        self._tmux("resize-window", "-t", "e2e", "-x", str(columns), "-y", str(rows))

    def wait_for_prompt(self, timeout=DEADLINE):
        """Waits until the shell waits for a command: the cursor stands just
        after a prompt "$ " at the start of its row (what else the row shows
        is left alone: a shell prompt over a stopped program's picture)."""
        def ready(screen):
            column, row = self.cursor()
            return column == 3 and screen.text(row, 1, 2) == "$ "
        return self.wait_for(ready, timeout, what="the shell's prompt with the cursor after it")

    # --------------------------------------------------------------- output
    def capture(self):
        data = self._tmux("capture-pane", "-p", "-e", "-N", "-t", "e2e")
        return Screen(parse_capture(data), data)

    def query(self, fmt):
        return self._tmux("display-message", "-p", "-t", "e2e", fmt).strip()

    def alternate_on(self):
        return self.query("#{alternate_on}") == "1"

    def size(self):
        return tuple(int(v) for v in self.query("#{pane_width} #{pane_height}").split())

    def cursor(self):
        """(column, row) of the terminal cursor, 1-based."""
        x, y = self.query("#{cursor_x} #{cursor_y}").split()
        return int(x) + 1, int(y) + 1

    def record(self, path):
        """Appends everything the pane writes to the terminal to `path`."""
        self._tmux("pipe-pane", "-t", "e2e", "-o", "cat >> %s" % _quote(path))

    def stop_recording(self):
        self._tmux("pipe-pane", "-t", "e2e")

    def wait_for(self, predicate, timeout=DEADLINE, what="the screen"):
        """Polls the screen until predicate(screen) is true; the screen.
        `predicate` may be a text, which must appear on the screen."""
        if isinstance(predicate, str):
            text = predicate
            predicate = lambda s: s.contains(text)  # noqa: E731
            what = repr(text)
        deadline = time.monotonic() + timeout
        delay = 0.01
        while True:
            screen = self.capture()
            if predicate(screen):
                return screen
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s; the screen:\n%s"
                                     % (what, screen.dump(attributes=True)))
            time.sleep(delay)
            delay = min(delay * 2, 0.1)


def _quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def wait_until(condition, timeout=DEADLINE, what="a condition"):
    deadline = time.monotonic() + timeout
    delay = 0.01
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(delay)
        delay = min(delay * 2, 0.1)


class ProgramTest(unittest.TestCase):
    """Base for tests of the real program: a fresh folder per test with a
    copy of the binary, and a Terminal that is torn down whatever happens."""

    def setUp(self):
        if not os.path.exists(PROGRAM):
            self.fail("no program built at %s" % PROGRAM)
        self.work = tempfile.mkdtemp(prefix="tovren-e2e-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.folder = os.path.join(self.work, "prog")
        os.mkdir(self.folder)
        # The program looks for its drivers beside its own executable, so
        # it is copied, not linked.
        shutil.copy2(PROGRAM, os.path.join(self.folder, "tovren-setup"))

    def terminal(self, env=None, prefix=None, folder=None):
        term = Terminal(folder or self.folder, env=env, prefix=prefix)
        self.addCleanup(term.close)
        return term

    def add_driver(self, name, description, mtime=None, folder=None, data=None):
        path = os.path.join(folder or self.folder, name)
        with open(path, "wb") as f:
            f.write(make_driver(description) if data is None else data)
        if mtime is not None:
            os.utime(path, (mtime, mtime))
        return path

    def path(self, *names):
        return os.path.join(self.folder, *names)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def start(self, term, redirect=True, before=""):
        """Runs the program from the shell in `term`; the exit status lands
        in the file "status" (see status()), standard output in "out.txt"
        when `redirect` is set."""
        self.clear_status()
        command = "./tovren-setup > out.txt" if redirect else "./tovren-setup"
        term.type("%s%s; echo $? > status.tmp; mv status.tmp status" % (before, command))

    def clear_status(self):
        """Removes what an earlier run left for status() to read."""
        for name in ("status", "status.tmp"):
            if os.path.exists(self.path(name)):
                os.remove(self.path(name))

    def write_go(self, commands):
        """Writes the script "go" beside the program's folder: `commands`
        (run in the program's folder), then their exit status into the file
        "status" (see status()).  Its path."""
        script = os.path.join(self.work, "go")
        with open(script, "w") as f:
            f.write("#!/bin/sh\n%s\necho $? > status.tmp; mv status.tmp status\n" % commands)
        os.chmod(script, 0o755)
        return script

    def type_at_prompt(self, term, command):
        """Clears the status of an earlier run and the shell's screen, and
        types `command` once the shell's prompt is back."""
        self.clear_status()
        term.type("clear; echo before")
        term.wait_for(lambda s: s.text(2).startswith("$"), what="the prompt")
        term.type(command)

    def status(self, timeout=DEADLINE):
        """The exit status of the run start() began, once it has ended."""
        path = self.path("status")
        wait_until(lambda: os.path.exists(path), timeout, "the program to end")
        with open(path) as f:
            return int(f.read().strip())

    def stdout(self):
        return self.read("out.txt")

    def run_headless(self, keys=b"", stdin=None, timeout=30, extra_env=None):
        """Runs the program with no terminal at all (a new session, stdin
        from a key file).  (status, standard output bytes)."""
        key_file = os.path.join(self.work, "keys")
        with open(key_file, "wb") as f:
            f.write(keys)
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TZ="UTC")
        env.pop("TERM", None)
        env.update(extra_env or {})
        with open(stdin or key_file, "rb") as keys_in:
            result = subprocess.run(["setsid", "-w", "./tovren-setup"], cwd=self.folder,
                                    stdin=keys_in, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, env=env, timeout=timeout)
        return result.returncode, result.stdout


def centred_start(text_length, column=40):
    """The column where text centred on `column` begins."""
    return column + 1 - text_length // 2


# ------------------------------------------------------------- the pictures
# Where the selection screen puts things (80x25, 1-based).
LIST_BOX = (16, 6, 63, 20)
LIST_ROWS = range(7, 20)
LIST_LEFT, LIST_RIGHT = 17, 62
MARKER_COLUMNS = (19, 24)
BLUE_WINDOW = 0x1F
LIST_BOX_ATTRIBUTE = 0x70
BAR = 0x0F
MARKER = 0x4F

SINGLE = dict(tl="┌", tr="┐", bl="└", br="┘", h="─", v="│")
DOUBLE = dict(tl="╔", tr="╗", bl="╚", br="╝", h="═", v="║")


def whole_selection_screen(screen):
    """Whether the selection screen is drawn to its last line: its list box
    title, and the hint on row 24, which the terminal is sent after the
    list's rows."""
    return (screen.contains(" Sound Drivers Available ") and
            screen.text(24, 2, 79).strip() == "Press ESC to cancel DEMO.")


def frame_problems(screen, box, lines, attribute, skip_top=(), skip_bottom=()):
    """What is wrong with the frame of `box` (left, top, right, bottom) in
    `lines` (SINGLE or DOUBLE) and `attribute`.  Columns in `skip_top` and
    `skip_bottom` of the top and bottom lines are not looked at (a title, a
    marker)."""
    left, top, right, bottom = box
    problems = []

    def want(column, row, char):
        cell = screen.cell(column, row)
        if cell.char != char or cell.attribute() != attribute:
            problems.append("(%d,%d) is %r/%02X, not %r/%02X"
                            % (column, row, cell.char, cell.attribute(), char, attribute))

    want(left, top, lines["tl"])
    want(right, top, lines["tr"])
    want(left, bottom, lines["bl"])
    want(right, bottom, lines["br"])
    for column in range(left + 1, right):
        if column not in skip_top:
            want(column, top, lines["h"])
        if column not in skip_bottom:
            want(column, bottom, lines["h"])
    for row in range(top + 1, bottom):
        want(left, row, lines["v"])
        want(right, row, lines["v"])
    return problems


def text_problems(screen, column, row, text, attribute):
    problems = []
    shown = screen.text(row, column, column + len(text) - 1)
    if shown != text:
        problems.append("row %d from column %d shows %r, not %r" % (row, column, shown, text))
    attributes = set(screen.attributes(row, column, column + len(text) - 1))
    if attributes != {attribute}:
        problems.append("row %d columns %d-%d have attributes %s, not %02X"
                        % (row, column, column + len(text) - 1,
                           sorted("%02X" % a for a in attributes), attribute))
    return problems


def main_window_problems(screen):
    """The blue title window, its heading and its hint."""
    title_row = screen.text(1, 2, 79)
    shown = title_row.strip("─")
    problems = []
    if not shown.startswith(" TOVREN Sound Driver Setup") or not shown.endswith(" "):
        problems.append("title line is %r" % title_row)
    else:
        # The title (with a blank either side) is centred in the top line.
        n = len(shown) - 2
        start = 1 + 80 // 2 - n // 2 - 1
        if screen.text(1, start, start + n + 1) != shown:
            problems.append("title %r is not centred (should start at column %d)" % (shown, start))
    problems += frame_problems(screen, (1, 1, 80, 25), SINGLE, BLUE_WINDOW,
                               skip_top=range(2, 80))
    if set(screen.attributes(1)) != {BLUE_WINDOW}:
        problems.append("title line is not all white on blue")
    heading = "Digitized Sound Driver Selection Menu"
    problems += text_problems(screen, 23, 3, heading, BLUE_WINDOW)
    problems += text_problems(screen, 29, 24, "Press ESC to cancel DEMO.", BLUE_WINDOW)
    for row in (2, 4, 5, 21, 22, 23):
        if screen.text(row, 2, 79) != " " * 78 or set(screen.attributes(row, 2, 79)) != {BLUE_WINDOW}:
            problems.append("row %d is not blank white on blue: %r" % (row, screen.text(row)))
    return problems


def list_problems(screen, descriptions, first, bar_row, top_marker, bottom_marker, placed=None):
    """The list box showing `descriptions` (bytes, in the order shown) from
    entry `first` on, the bar on screen row `bar_row`, and the markers.  A
    description is expected as its glyphs centred on column 40, unless
    `placed` maps it to (start column, text)."""
    markers = range(MARKER_COLUMNS[0], MARKER_COLUMNS[1] + 1)
    problems = frame_problems(screen, LIST_BOX, DOUBLE, LIST_BOX_ATTRIBUTE,
                              skip_top=range(19, 53), skip_bottom=markers)
    problems += text_problems(screen, 28, 6, " Sound Drivers Available ", LIST_BOX_ATTRIBUTE)
    for row, wanted in ((6, top_marker), (20, bottom_marker)):
        if wanted:
            problems += text_problems(screen, 19, row, " MORE ", MARKER)
        else:
            problems += text_problems(screen, 19, row, "══════", LIST_BOX_ATTRIBUTE)
    if screen.text(6, 25, 27) != "═══":
        problems.append("row 6 columns 25-27 are %r" % screen.text(6, 25, 27))
    for row in LIST_ROWS:
        entry = first + row - LIST_ROWS[0]
        line = [" "] * (LIST_RIGHT - LIST_LEFT + 1)
        if entry < len(descriptions):
            description = descriptions[entry]
            if placed and description in placed:
                column, text = placed[description]
            else:
                text = cp437(description)
                column = centred_start(len(text))
            start = column - LIST_LEFT
            line[start:start + len(text)] = list(text)
        wanted = "".join(line)
        shown = screen.text(row, LIST_LEFT, LIST_RIGHT)
        if shown != wanted:
            problems.append("row %d shows %r, not %r (entry %d)" % (row, shown, wanted, entry))
        attribute = BAR if row == bar_row else LIST_BOX_ATTRIBUTE
        attributes = set(screen.attributes(row, LIST_LEFT, LIST_RIGHT))
        if attributes != {attribute}:
            problems.append("row %d has attributes %s, not %02X"
                            % (row, sorted("%02X" % a for a in attributes), attribute))
    return problems


def sort_descriptions(descriptions):
    """The order the list shows: byte values, a prefix before what it starts."""
    return sorted(descriptions)


def shell_lines(screen):
    """The screen's lines with trailing blanks removed."""
    return [line.rstrip() for line in screen.lines()]


def bar_text(screen):
    """The text under the highlight bar in the list box, blanks trimmed, or
    None when no row of the box is highlighted."""
    for row in LIST_ROWS:
        if set(screen.attributes(row, LIST_LEFT, LIST_RIGHT)) == {BAR}:
            return screen.text(row, LIST_LEFT, LIST_RIGHT).strip()
    return None


def highlighted_row(screen):
    """The list row whose look differs from the other rows (the bar), or
    None; any terminal's way of showing it (colour, reverse) counts."""
    looks = {row: tuple(sorted(set(a >> 4 for a in screen.attributes(row, LIST_LEFT + 1, LIST_RIGHT - 1))))
             for row in LIST_ROWS}
    counts = {}
    for look in looks.values():
        counts[look] = counts.get(look, 0) + 1
    odd = [row for row, look in looks.items() if counts[look] == 1]
    return odd[0] if len(odd) == 1 else None
