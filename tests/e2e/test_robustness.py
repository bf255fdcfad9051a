"""The program under rough treatment: terminals with few or no colours,
and a terminal that goes away under it.  (The ending signals are
test_signals.py's.)"""

import os
import unittest

import fixtures
from harness import ProgramTest, wait_until
import needs  # noqa: E402  (found through the path harness sets)

LIST_TITLE = "Sound Drivers Available"
HINT = "Press ESC to cancel DEMO."


def gone(pid):
    """True once `pid` has ended (a zombie counts as ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except (FileNotFoundError, ProcessLookupError):
        return True


class Robustness(ProgramTest):

    def setUp(self):
        super().setUp()
        self.old = fixtures.add_lettered_over_old(self, 20, b"Robustness driver")

    def shell_usable(self, term):
        term.type("echo alive-$((6*7))")
        term.wait_for("alive-42", what="the shell answering")

    def few_colours(self, term_name):
        term = self.terminal()
        self.start(term, before="TERM=%s " % term_name)
        # The hint row is the last one the terminal is sent: once it is
        # there, the picture is complete.
        screen = term.wait_for(lambda s: s.contains(LIST_TITLE) and s.contains(HINT),
                               what="the whole selection screen")
        self.assertTrue(screen.contains("Digitized Sound Driver Selection Menu"), screen.dump())
        self.assertTrue(screen.contains("Robustness driver A"), screen.dump())
        # The bar (on the first entry) must look unlike the entry below it.
        row = screen.find("Robustness driver A")[1]
        self.assertEqual(screen.find("Robustness driver B")[1], row + 1)
        bar = screen.attributes(row, 17, 62)
        other = screen.attributes(row + 1, 17, 62)
        self.assertNotEqual(bar, other, "the bar row is not told apart:\n" + screen.dump(True))
        # And it moves: after Down the second entry is the one set apart.
        term.send("Down")
        moved = term.wait_for(lambda s: s.attributes(row + 1, 17, 62) == bar,
                              what="the bar on the second entry")
        self.assertEqual(moved.attributes(row, 17, 62), other)
        term.send("Escape")
        self.assertEqual(self.status(), 1)
        self.assertEqual(self.stdout(), b"No driver selected.\n")
        wait_until(lambda: not term.alternate_on(), what="the alternate screen to end")
        self.shell_usable(term)

    def test_xterm_with_eight_colours(self):
        self.few_colours("xterm")

    def test_vt100_without_colour(self):
        self.few_colours("vt100")

    def close_terminal(self, term):
        """Kills the pane, and so the terminal, under the program; waits
        for the program to end with it."""
        pid = self.program_pid()
        term._tmux("kill-pane", "-t", "e2e", check=False)
        wait_until(lambda: gone(pid), what="the program to end with its terminal")

    def test_terminal_closed_under_the_program(self):
        term = self.terminal()
        self.start(term)
        term.wait_for(LIST_TITLE)
        self.close_terminal(term)
        self.assertEqual(self.read("TOVREN.COM"), self.old)

    # The copy's temporary file goes with the program, and the old driver
    # stays.
    def test_terminal_closed_during_a_copy(self):
        needs.tool("strace", "strace")
        term = self.terminal()
        self.start(term, before=fixtures.SLOW_COPY)
        term.wait_for(LIST_TITLE)
        self.program_pid()
        term.send("Enter")
        # Every byte written: the copy waits on its time stamp now.
        size = os.path.getsize(self.path("DRV00.COM"))
        wait_until(lambda: self.size("TOVREN.$$$") == size, 10, "the copy to be written")
        self.close_terminal(term)
        self.assertFalse(os.path.exists(self.path("TOVREN.$$$")))
        self.assertEqual(self.read("TOVREN.COM"), self.old)


if __name__ == "__main__":
    unittest.main()
