"""What the terminal emulators people use send and show, replayed in tmux.

The byte strings below were recorded once in each emulator under Xvfb
(xterm, urxvt, st and alacritty as Debian 12 ships them, typed into with
xdotool, the keypad in its normal mode as the program leaves it): tmux
sends them as they are, so these tests need no X server.  Beside them:
GNU screen with its alternate screen off, a resize under the list, the
colours as SGR numbers, bracketed pastes, the enlarge request, and what is
typed during a run that must not reach the shell."""

import os
import re
import subprocess
import time
import unittest

import fixtures
from harness import (LIST_ROWS, PC_RGB, ProgramTest, bar_text, highlighted_row, shell_lines,
                     wait_until)
import needs  # noqa: E402  (found through the path harness sets)

LIST_TITLE = "Sound Drivers Available"
DOWN = b"\x1b[B"
UP = b"\x1b[A"

# What a key does in the list: move the bar down, or nothing (checked by an
# arrow after it, which must still move the bar by one).
MOVES, NOTHING = "moves", "nothing"

# emulator: (its TERM, [(key, bytes, effect)], the bytes of its keypad Enter)
EMULATORS = {
    "xterm": ("xterm", [
        ("keypad Down, NumLock off", b"\x1bOB", MOVES),
        ("keypad Home, NumLock off", b"\x1bOH", NOTHING),
        ("keypad 0 (Insert), NumLock off", b"\x1b[2~", NOTHING),
        ("keypad 5, NumLock off", b"\x1bOE", NOTHING),
        ("keypad 2, NumLock on", b"2", NOTHING),
        ("keypad +, NumLock on", b"+", NOTHING),
        ("Shift+Down", b"\x1b[1;2B", MOVES),
        ("Ctrl+Down", b"\x1b[1;5B", NOTHING),
        ("Alt+Down", b"\x1b[1;3B", NOTHING),
        ("Alt+Home", b"\x1b[1;3H", NOTHING),
        ("Alt+Insert", b"\x1b[2;3~", NOTHING),
    ], b"\r"),
    "urxvt": ("rxvt-unicode-256color", [
        ("keypad Down, NumLock off", b"\x1bOB", MOVES),
        ("keypad Home, NumLock off", b"\x1b[7~", NOTHING),
        ("keypad 0 (Insert), NumLock off", b"\x1b[2~", NOTHING),
        ("keypad 2, NumLock on", b"2", NOTHING),
        ("Shift+Down", b"\x1b[b", MOVES),
        ("Ctrl+Down", b"\x1bOb", NOTHING),
        ("Alt+Down", b"\x1b\x1bOB", NOTHING),
        ("Alt+Down, cursor keys in their normal mode", b"\x1b\x1b[B", NOTHING),
        ("Alt+Home", b"\x1b\x1b[7~", NOTHING),
        ("Alt+Insert", b"\x1b\x1b[2~", NOTHING),
        ("Alt+keypad 2, NumLock on", b"\x1b2", NOTHING),
        # Left in application keypad mode by another program: the digit codes.
        ("keypad 2, application keypad", b"\x1bOr", NOTHING),
        ("keypad +, application keypad", b"\x1bOk", NOTHING),
    ], b"\r"),
    "st": ("st-256color", [
        ("keypad Down, NumLock off", b"\x1bOB", MOVES),
        ("keypad Home, NumLock off", b"\x1b[1~", NOTHING),
        ("keypad 0 (Insert), NumLock off", b"\x1b[4h", NOTHING),
        ("keypad 5, NumLock off", b"\x1b[E", NOTHING),
        ("keypad 2, NumLock on", b"2", NOTHING),
        ("Shift+Down", b"\x1b[1;2B", MOVES),
        ("Ctrl+Down", b"\x1b[1;5B", NOTHING),
        ("Alt+Down", b"\x1b[1;3B", NOTHING),
        ("Alt+keypad 2, NumLock on", b"\x1b2", NOTHING),
        ("keypad 2, application keypad", b"\x1bOr", NOTHING),
    ], b"\r"),
    "alacritty": ("alacritty", [
        ("keypad Down, NumLock off", b"\x1bOB", MOVES),
        ("keypad Home, NumLock off", b"\x1bOH", NOTHING),
        ("keypad 0 (Insert), NumLock off", b"\x1b[2~", NOTHING),
        ("keypad 2, NumLock on", b"2", NOTHING),
        ("Shift+Down", b"\x1b[1;2B", MOVES),
        ("Ctrl+Down", b"\x1b[1;5B", NOTHING),
        ("Alt+Down", b"\x1b[1;3B", NOTHING),
        ("Alt+keypad 2, NumLock on", b"\x1b2", NOTHING),
    ], b"\n"),  # alacritty's keypad Enter is a line feed
}

# What the program's screen is made of, none of which may stay behind.
TRACES = ("Sound Driver", "TOVREN", "Press ESC", "═", "║", "─", "│", "┌", "└", "┐", "┘",
          "enlarge")


def have_terminfo(name):
    return subprocess.run(["infocmp", name], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


_SGR = re.compile(rb"\x1b\[([0-9;:]*)m")


def sgr_numbers(data):
    """Every number of every SGR sequence in `data`, in order."""
    numbers = []
    for m in _SGR.finditer(data):
        numbers += [int(p) for p in re.split(rb"[;:]", m.group(1)) if p] or [0]
    return numbers


# A direct colour in an SGR sequence: 38 or 48, 2, then red, green and
# blue, in either of the forms descriptions use (38;2;R;G;B, 38:2::R:G:B,
# 38:2:R:G:B).
_DIRECT = re.compile(rb"(?:^|[;:])([34]8)(?:;2;|:2::|:2:)([0-9]+)[;:]([0-9]+)[;:]([0-9]+)")


def without_direct_colours(data):
    """`data` with the direct colours taken out of its SGR sequences, so
    that their red, green and blue are not read as SGR numbers."""
    return _SGR.sub(lambda m: b"\x1b[" + _DIRECT.sub(b"", m.group(1)) + b"m", data)


def sgr_direct_colours(data):
    """Every direct colour of every SGR sequence in `data`: a set of
    ("fg" or "bg", (red, green, blue))."""
    found = set()
    for m in _SGR.finditer(data):
        for d in _DIRECT.finditer(m.group(1)):
            found.add(("fg" if d.group(1) == b"38" else "bg", tuple(int(d.group(i)) for i in (2, 3, 4))))
    return found


def pc_colour_or_nudged(rgb):
    """Whether `rgb` is one of the PC's colours, black and blue allowed
    their green of 1 (which keeps them out of the descriptions' palette
    numbers)."""
    return rgb in PC_RGB or (rgb[1] == 1 and (rgb[0], 0, rgb[2]) in ((0, 0, 0), (0, 0, 170)))


def end_screen_session(sockets, session):
    """Ends GNU screen's session `session` of the socket folder `sockets`,
    where one is left."""
    if os.listdir(sockets):
        subprocess.run(["screen", "-S", session, "-X", "quit"], env=dict(os.environ, SCREENDIR=sockets),
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=20)


class Emulators(ProgramTest):

    def setUp(self):
        super().setUp()
        self.descriptions = fixtures.add_twenty(self)
        self.by_description = {d: "D%02d.COM" % n for n, d in enumerate(fixtures.TWENTY, 1)}

    def go(self, term, command="./tovren-setup > out.txt"):
        self.write_go(command)
        self.type_at_prompt(term, "../go")

    def wait_bar(self, term, index, what):
        return term.wait_for(lambda s: highlighted_row(s) == LIST_ROWS[0] + index,
                             what="the bar on entry %d after %s" % (index, what))

    def no_traces(self, screen):
        lines = shell_lines(screen)
        left = [line for line in lines if any(trace in line for trace in TRACES)]
        self.assertEqual(left, [], screen.dump())

    def test_the_keys_each_emulator_sends(self):
        for emulator, (term_name, keys, enter) in EMULATORS.items():
            with self.subTest(emulator=emulator):
                if not have_terminfo(term_name):
                    raise needs.tool_skip("the terminfo entry %s" % term_name, "ncurses-term")
                if os.path.exists(self.path("TOVREN.COM")):
                    os.remove(self.path("TOVREN.COM"))
                term = self.terminal()
                self.go(term, "TERM=%s ./tovren-setup > out.txt" % term_name)
                term.wait_for(LIST_TITLE)
                self.wait_bar(term, 0, "the start")
                # The keypad is never in application mode, whatever the
                # description's keypad string says.
                self.assertEqual(term.query("#{keypad_flag}"), "0")
                index = 0
                for label, data, effect in keys:
                    term.send_bytes(data)
                    if effect == MOVES:
                        index += 1
                    else:
                        move = DOWN if index % 2 == 0 else UP
                        term.send_bytes(move)
                        index += 1 if move == DOWN else -1
                    self.wait_bar(term, index, label)
                term.send_bytes(enter)
                self.assertEqual(self.status(), 1)
                self.assertEqual(self.stdout(), b"")
                chosen = self.by_description[self.descriptions[index]]
                self.assertEqual(self.read("TOVREN.COM"), self.read(chosen))
                self.assertFalse(term.alternate_on())
                self.assertEqual(term.query("#{keypad_cursor_flag}"), "0")
                self.assertEqual(term.query("#{keypad_flag}"), "0")
                self.assertEqual(term.query("#{cursor_flag}"), "1")
                term.close()

    def test_gnu_screen_with_its_alternate_screen_off(self):
        needs.tool("screen", "screen")
        rc = os.path.join(self.work, "screenrc")
        with open(rc, "w") as f:
            # Without autodetach off, screen detaches when its tmux pane
            # goes and its session lives on.
            f.write("altscreen off\nstartup_message off\nautodetach off\n")
        # Its sessions in a folder of the test's own, so the test sees and
        # ends its own session and no other.
        sockets = os.path.join(self.work, "screens")
        os.mkdir(sockets, 0o700)
        session = "tovren-e2e-%d" % os.getpid()
        self.addCleanup(end_screen_session, sockets, session)
        term = self.terminal(prefix="env SCREENDIR=%s screen -S %s -c %s -q sh -c" % (sockets, session, rc))
        for outcome in ("Escape", "Enter"):
            with self.subTest(outcome=outcome):
                self.go(term, "TERM=screen ./tovren-setup > out.txt")
                term.wait_for(LIST_TITLE)
                term.send_bytes(DOWN)
                self.wait_bar(term, 1, "Down")
                term.send(outcome)
                self.assertEqual(self.status(), 1)
                # Nothing of the screen stays; the cursor went to the top
                # left of the erased screen, where the shell's prompt is now.
                screen = term.wait_for(lambda s: s.text(1).startswith("$"), what="the prompt on row 1")
                self.no_traces(screen)
                self.assertEqual([line for line in shell_lines(screen) if line], ["$"], screen.dump())
                self.assertEqual(term.cursor(), (3, 1))
        # With its terminal gone, screen ends: no session stays behind.
        term.close()
        wait_until(lambda: not os.listdir(sockets), what="screen's session to end")

    def test_nothing_stays_after_the_terminal_grew_or_shrank_under_the_list(self):
        for size in ((100, 30), (120, 40), (60, 20)):
            with self.subTest(size=size):
                term = self.terminal()
                term.type("echo earlier output")
                self.go(term, "./tovren-setup > out.txt")
                term.wait_for(LIST_TITLE)
                term.resize(*size)
                wait_until(lambda: term.size() == size, what="the new size")
                term.send_bytes(b"\x1b")
                self.assertEqual(self.status(), 1)
                self.assertEqual(self.stdout(), b"No driver selected.\n")
                screen = term.wait_for(lambda s: s.contains("$ ../go"), what="the user's screen")
                self.no_traces(screen)
                self.assertFalse(term.alternate_on())
                term.close()

    def test_colours_as_sgr_numbers(self):
        """Every cell in explicit colours, the PC's blue and red where ANSI
        has them the other way round; the bar's bright white as bold on an
        8-colour terminal, as 97 on one with 16 or more, as 255,255,255
        where the description's colours are red, green and blue values
        (and every colour there one of the PC's)."""
        palette = set(range(30, 38)) | set(range(40, 48)) | set(range(90, 98))
        direct = {("fg", (255, 255, 255)), ("bg", (0, 1, 170)), ("bg", (170, 170, 170)),
                  ("fg", (0, 1, 0)), ("bg", (170, 0, 0))}
        cases = (("xterm", {1, 37, 40, 30, 47, 44}, set(range(90, 98)) | {38, 48}, None),
                 ("xterm-256color", {97, 30, 47, 44, 40}, {1, 38, 48}, None),
                 ("xterm-direct", set(), palette | {1, 38, 48}, direct),
                 ("vte-direct", set(), palette | {1, 38, 48}, direct))
        for term_name, wanted, unwanted, wanted_direct in cases:
            with self.subTest(term=term_name):
                if not have_terminfo(term_name):
                    raise needs.tool_skip("the terminfo entry %s" % term_name, "ncurses-term")
                term = self.terminal()
                record = os.path.join(self.work, "bytes-%s" % term_name)
                term.record(record)
                self.go(term, "TERM=%s ./tovren-setup > out.txt" % term_name)
                screen = term.wait_for(lambda s: highlighted_row(s) == LIST_ROWS[0], what="the bar")
                # (A blank the terminal erased has a background only.)
                for row in range(1, 26):
                    for column in range(1, 81):
                        cell = screen.cell(column, row)
                        self.assertFalse(cell.bg is None or (cell.fg is None and cell.char != " "),
                                         "(%d,%d) %r is in the terminal's own colours"
                                         % (column, row, cell))
                self.assertEqual(bar_text(screen) or screen.text(LIST_ROWS[0], 17, 62).strip(),
                                 self.descriptions[0].decode().strip())
                term.send_bytes(DOWN)
                self.wait_bar(term, 1, "Down")
                term.send_bytes(b"\x1b")
                self.assertEqual(self.status(), 1)
                term.stop_recording()
                with open(record, "rb") as f:
                    data = f.read()
                start = data.index(b"\x1b[?1049h")
                end = data.rindex(b"\x1b[?1049l")
                # (curses ends every update in its colour pair 0, 39;49,
                # which no cell is drawn in: the cells above all have
                # colours of their own.)
                shown = data[start:end]
                numbers = set(sgr_numbers(shown if wanted_direct is None else without_direct_colours(shown)))
                self.assertTrue(wanted <= numbers, sorted(numbers))
                self.assertFalse(numbers & unwanted, sorted(numbers & unwanted))
                if wanted_direct is not None:
                    colours = sgr_direct_colours(shown)
                    self.assertTrue(wanted_direct <= colours, sorted(colours))
                    self.assertEqual(sorted(c for c in colours if not pc_colour_or_nudged(c[1])), [])
                term.close()

    def test_a_paste_is_one_input_that_does_nothing(self):
        term = self.terminal()
        self.go(term)
        term.wait_for(LIST_TITLE)
        self.wait_bar(term, 0, "the start")
        # With its end marker (tmux brackets it, as the program asked).
        term._tmux("set-buffer", "-b", "p", "text\r\x1b[B\recho PASTED-$((40+2))\r")
        term._tmux("paste-buffer", "-p", "-b", "p", "-t", "e2e")
        term.send_bytes(DOWN)
        self.wait_bar(term, 1, "a paste with its end marker, then Down")
        # Without one: only a second of quiet ends it, so Esc works again.
        term.send_bytes(b"\x1b[200~more\r\x1b[B\r")
        time.sleep(0.3)
        self.assertFalse(os.path.exists(self.path("status")))
        for _ in range(10):
            time.sleep(1.5)
            if os.path.exists(self.path("status")):
                break
            term.send_bytes(b"\x1b")
        self.assertEqual(self.status(), 1)
        self.assertEqual(self.stdout(), b"No driver selected.\n")
        self.assertFalse(os.path.exists(self.path("TOVREN.COM")))
        term.type("echo alive-$((6*7))")
        screen = term.wait_for("alive-42", what="the shell answering")
        self.assertFalse(screen.contains("PASTED-42"), screen.dump())

    def test_keys_typed_after_the_last_one_read_do_not_reach_the_shell(self):
        term = self.terminal()
        self.go(term)
        term.wait_for(LIST_TITLE)
        self.wait_bar(term, 0, "the start")
        # Enter, and at once a command for the shell: the program reads only
        # the Enter, and drops the rest at its end.
        term.send_bytes(b"\r" + b"echo TYPED-$((2+3))\r")
        self.assertEqual(self.status(), 1)
        self.assertEqual(self.read("TOVREN.COM"), self.read(self.by_description[self.descriptions[0]]))
        term.type("echo alive-$((6*7))")
        screen = term.wait_for("alive-42", what="the shell answering")
        self.assertFalse(screen.contains("TYPED-5"), screen.dump())

    def test_keys_from_a_pipe_keep_their_dos_meaning(self):
        # Byte 10 is no Enter there: Down, a line feed, Down, Enter.
        status, out = self.run_headless(b"\x00P\n\x00P\r")
        self.assertEqual((status, out), (1, b""))
        self.assertEqual(self.read("TOVREN.COM"), self.read(self.by_description[self.descriptions[2]]))

    def test_only_esc_works_while_the_enlarge_request_shows(self):
        term = self.terminal()
        self.go(term)
        term.wait_for(LIST_TITLE)
        self.wait_bar(term, 0, "the start")
        term.resize(70, 20)
        screen = term.wait_for("Esc cancels", what="the enlarge request")
        self.assertTrue(screen.contains("Please enlarge the terminal to 80x25 \u2013 Esc cancels"),
                        screen.dump())
        term.send_bytes(DOWN + DOWN + b"\x1bOB" + b" r\r\n")
        term.send("KPEnter")
        time.sleep(2)  # time enough for the program to read them, however loaded the machine
        term.resize(80, 25)
        self.wait_bar(term, 0, "keys under the enlarge request")
        self.assertFalse(os.path.exists(self.path("status")))
        self.assertFalse(os.path.exists(self.path("TOVREN.COM")))
        term.resize(60, 20)
        term.wait_for("Esc cancels", what="the enlarge request again")
        term.send_bytes(b"\x1b")
        self.assertEqual(self.status(), 1)
        self.assertEqual(self.stdout(), b"No driver selected.\n")
        self.assertFalse(os.path.exists(self.path("TOVREN.COM")))

    def test_paste_mode_off_at_ctrl_z_and_on_again_at_fg(self):
        term = self.terminal()
        record = os.path.join(self.work, "bytes")
        term.record(record)
        self.type_at_prompt(term, "./tovren-setup > out.txt")
        term.wait_for(LIST_TITLE)
        self.wait_bar(term, 0, "the start")
        term.send("C-z")
        term.wait_for("Stopped", what="the shell's news of the stopped job")
        with open(record, "rb") as f:
            data = f.read()
        before_news = data[:data.index(b"Stopped")]
        # The shell turns its own paste mode off before it runs a command
        # and on at its prompt, after its news: the last word before the
        # news is the program's.
        self.assertGreater(before_news.rfind(b"\x1b[?2004l"), before_news.rfind(b"\x1b[?2004h"))
        self.assertGreater(before_news.rfind(b"\x1b[?2004h"), before_news.find(b"\x1b[?1049h"))
        self.clear_status()
        term.type("fg > /dev/null; echo $? > status.tmp; mv status.tmp status")
        term.wait_for(LIST_TITLE)
        # Paste mode is on again: a pasted Enter installs nothing.
        term._tmux("set-buffer", "-b", "p", "x\r")
        term._tmux("paste-buffer", "-p", "-b", "p", "-t", "e2e")
        term.send_bytes(DOWN)
        self.wait_bar(term, 1, "a paste after fg, then Down")
        self.assertFalse(os.path.exists(self.path("TOVREN.COM")))
        term.send_bytes(b"\r")
        self.assertEqual(self.status(), 1)
        self.assertEqual(self.read("TOVREN.COM"), self.read(self.by_description[self.descriptions[1]]))


if __name__ == "__main__":
    unittest.main()
