"""The terminals people have: each TERM type with the keys people press
(keypad, Alt, function and editing keys, stray bytes, a sequence split by a
slow link), and what the terminal shows after Esc, after Enter and
after a resize.  Terminals that cannot show the screen say so and read no
key."""

import os
import subprocess
import time
import unittest

import fixtures
from harness import ProgramTest, LIST_ROWS, highlighted_row, shell_lines, wait_until
import needs  # noqa: E402  (found through the path harness sets)

LIST_TITLE = "Sound Drivers Available"

# (TERM, has an alternate screen)
TERMINALS = [
    ("xterm-256color", True),
    ("tmux-256color", True),
    ("screen-256color", True),
    ("screen", True),
    ("vt100", False),
    ("vt220", False),
    ("linux", False),
    ("ansi", False),
    ("rxvt-unicode-256color", True),
    ("putty-256color", True),
]

# Keys that must do nothing in the list: tmux key names, or raw bytes.  Each
# is followed by an arrow key, which must still move the bar by one.
HARMLESS = [
    ("keypad 0", "KP0"), ("keypad 5", "KP5"), ("keypad 9", "KP9"), ("keypad /", "KP/"),
    ("keypad *", "KP*"), ("keypad -", "KP-"), ("keypad +", "KP+"), ("keypad .", "KP."),
    ("keypad 7, raw", b"\x1bOw"), ("keypad +, raw", b"\x1bOk"),
    ("Alt+x", "M-x"), ("Alt+a", "M-a"), ("Alt+1", "M-1"), ("Alt+x, raw", b"\x1bx"),
    ("F1", "F1"), ("F2", "F2"), ("F5", "F5"), ("F10", "F10"), ("F12", "F12"),
    ("Home", "Home"), ("End", "End"), ("Page Up", "PPage"), ("Page Down", "NPage"),
    ("Insert", "IC"), ("Delete", "DC"),
    ("Latin-1 e acute", b"\xe9"), ("8-bit CSI", b"\x9b"), ("cut-off paste", b"\xe2\x94"),
    ("an unknown sequence", b"\x1b[299~"), ("a space", "Space"),
]

DOWN = b"\x1b[B"
UP = b"\x1b[A"


def have_terminfo(name):
    return subprocess.run(["infocmp", name], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


class Terminals(ProgramTest):

    def setUp(self):
        super().setUp()
        self.descriptions = fixtures.add_twenty(self)
        self.by_description = {d: "D%02d.COM" % n for n, d in enumerate(fixtures.TWENTY, 1)}
        # A short command keeps the shell's line from wrapping.
        self.write_go("./tovren-setup > out.txt")

    def run_in(self, term, term_name, keys_from=None):
        """Starts the program under TERM=term_name; (the screen just before,
        the row the cursor stood on when the program started)."""
        term.type("clear; echo earlier output of the shell")
        before = term.wait_for(lambda s: s.text(2).startswith("$"), what="the prompt")
        prompt_row = term.cursor()[1]
        self.clear_status()
        if keys_from:
            # The program's standard input from a file, inside the script.
            self.write_go("./tovren-setup > out.txt < %s" % keys_from)
        term.type("TERM=%s ../go" % term_name)
        return before, prompt_row + 1

    def send_key(self, term, key):
        if isinstance(key, bytes):
            term.send_bytes(key)
        else:
            term.send(key)

    def wait_bar(self, term, index, what):
        row = LIST_ROWS[0] + index
        return term.wait_for(lambda s: highlighted_row(s) == row,
                             what="the bar on entry %d after %s" % (index, what))

    def check_user_screen(self, term, before, start_row, alternate, resized=False):
        """After the program: no trace of it, the shell's next prompt on the
        row where the program started, the terminal's modes as found.  (tmux
        itself shifts the lines of its saved main screen when the terminal
        grows under the alternate screen; those are not compared then.)"""
        after = term.wait_for(lambda s: s.text(start_row).startswith("$"),
                              what="the prompt on row %d" % start_row)
        lines = shell_lines(after)
        self.assertFalse(any("Sound Drivers" in line or "TOVREN" in line or "═" in line
                             for line in lines), after.dump())
        if alternate and not resized:
            # The user's own lines came back as they were, the command after them.
            self.assertEqual(lines[:start_row - 2], shell_lines(before)[:start_row - 2])
            self.assertTrue(lines[start_row - 2].startswith("$ TERM="), after.dump())
        elif not alternate:
            # What was drawn is erased; nothing else is left.
            self.assertEqual([line for line in lines if line], ["$"], after.dump())
        self.assertFalse(term.alternate_on())
        self.assertEqual(term.query("#{cursor_flag}"), "1", "the cursor is hidden")
        self.assertEqual(term.query("#{keypad_cursor_flag}"), "0", "keypad mode left on")
        self.assertEqual(term.cursor()[1], start_row)
        term.type("echo alive-$((6*7))")
        term.wait_for("alive-42", what="the shell answering")

    def test_keys_on_every_terminal(self):
        for term_name, alternate in TERMINALS:
            with self.subTest(term=term_name):
                if not have_terminfo(term_name):
                    raise needs.tool_skip("the terminfo entry %s" % term_name, "ncurses-term")
                for name in ("TOVREN.COM",):
                    if os.path.exists(self.path(name)):
                        os.remove(self.path(name))
                term = self.terminal()
                before, start_row = self.run_in(term, term_name)
                term.wait_for(LIST_TITLE)
                self.assertEqual(term.alternate_on(), alternate)
                self.wait_bar(term, 0, "the start")
                index = 0
                for label, key in HARMLESS:
                    self.send_key(term, key)
                    move = DOWN if index == 0 else UP
                    term.send_bytes(move)
                    index = 1 - index
                    self.wait_bar(term, index, label)
                # Down split across 80 ms, as a slow link delivers it.
                term.send_bytes(b"\x1b")
                time.sleep(0.08)
                term.send_bytes(b"[B")
                index += 1
                self.wait_bar(term, index, "a Down split across 80 ms")
                # Keypad Enter installs the entry under the bar (tmux sends it
                # as a line feed, the keypad being in its normal mode).
                term.send("KPEnter")
                self.assertEqual(self.status(), 1)
                self.assertEqual(self.stdout(), b"")
                chosen = self.by_description[self.descriptions[index]]
                self.assertEqual(self.read("TOVREN.COM"), self.read(chosen))
                self.check_user_screen(term, before, start_row, alternate)
                term.close()

    def test_escape_and_resize_on_every_terminal(self):
        for term_name, alternate in TERMINALS:
            for grow in (False, True):
                with self.subTest(term=term_name, grow=grow):
                    if not have_terminfo(term_name):
                        raise needs.tool_skip("the terminfo entry %s" % term_name,
                                              "ncurses-term")
                    term = self.terminal()
                    before, start_row = self.run_in(term, term_name)
                    term.wait_for(LIST_TITLE)
                    if grow:
                        term.resize(100, 30)
                        wait_until(lambda: term.size() == (100, 30), what="the larger terminal")
                        term.wait_for(LIST_TITLE)
                    term.send("Down")
                    self.wait_bar(term, 1, "Down")
                    term.send("Escape")
                    self.assertEqual(self.status(), 1)
                    self.assertEqual(self.stdout(), b"No driver selected.\n")
                    self.assertFalse(os.path.exists(self.path("TOVREN.COM")))
                    self.check_user_screen(term, before, start_row, alternate, resized=grow)
                    term.close()

    def test_terminals_that_cannot_show_the_screen(self):
        for term_name, message in (("dumb", "terminal type 'dumb'"),
                                   ("no-such-terminal-x", "terminal type 'no-such-terminal-x'")):
            with self.subTest(term=term_name):
                term = self.terminal()
                before, start_row = self.run_in(term, term_name)
                # Down and Enter straight away: they must not choose a driver.
                term.send_bytes(DOWN + b"\r")
                self.assertEqual(self.status(), 1)
                self.assertEqual(self.stdout(), b"")
                self.assertFalse(os.path.exists(self.path("TOVREN.COM")))
                after = term.wait_for(message, what="the message")
                lines = shell_lines(after)
                self.assertEqual(lines[:start_row - 2], shell_lines(before)[:start_row - 2])
                # Below the command: the message (and the shell's echo of
                # the keys, which the program left unread).
                self.assertIn("tovren-setup: cannot show the setup screen on " + message,
                              lines[start_row - 1:start_row + 1], after.dump())
                self.assertFalse(after.contains(LIST_TITLE))
                self.assertFalse(term.alternate_on())
                self.assertEqual(term.query("#{keypad_cursor_flag}"), "0")
                term.type("echo alive-$((6*7))")
                term.wait_for("alive-42", what="the shell answering")
                term.close()

    def test_lines_and_columns_are_ignored(self):
        # The terminal is 80x25 whatever the environment claims.
        term = self.terminal()
        before, start_row = self.run_in(term, "tmux-256color LINES=20 COLUMNS=70")
        screen = term.wait_for(LIST_TITLE)
        self.assertFalse(screen.contains("enlarge"), screen.dump())
        self.wait_bar(term, 0, "the start")
        term.send("Escape")
        self.assertEqual(self.status(), 1)
        self.assertEqual(self.stdout(), b"No driver selected.\n")

    def test_keys_from_a_file_on_a_dumb_terminal(self):
        keys = os.path.join(self.work, "keys")
        with open(keys, "wb") as f:
            f.write(b"\x00\x50\x0d")  # Down, Enter
        term = self.terminal()
        before, start_row = self.run_in(term, "dumb", keys_from=keys)
        self.assertEqual(self.status(), 1)
        self.assertEqual(self.stdout(), b"")
        chosen = self.by_description[self.descriptions[1]]
        self.assertEqual(self.read("TOVREN.COM"), self.read(chosen))
        after = term.wait_for(lambda s: s.text(start_row).startswith("$"), what="the prompt")
        self.assertEqual(shell_lines(after)[:start_row - 2], shell_lines(before)[:start_row - 2])
        self.assertFalse(after.contains(LIST_TITLE))


if __name__ == "__main__":
    unittest.main()
