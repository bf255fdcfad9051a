"""The program under rough treatment: ending signals while the list is
shown, terminals with few or no colours, and a terminal that goes away
under it."""

import os
import signal
import subprocess
import time
import unittest

import fixtures
from harness import ProgramTest, wait_until

LIST_TITLE = "Sound Drivers Available"
HINT = "Press ESC to cancel DEMO."


def program_pid(term):
    """The pid of the program the pane's shell is running (its one child)."""
    shell = term.query("#{pane_pid}")
    found = []

    def child():
        result = subprocess.run(["ps", "--ppid", shell, "-o", "pid=,comm="],
                                stdout=subprocess.PIPE, text=True)
        found[:] = [line.split()[0] for line in result.stdout.splitlines()
                    if line.split()[1:] == ["tovren-setup"]]
        return bool(found)

    wait_until(child, what="the program's process")
    return int(found[0])


def gone(pid):
    """True once `pid` has ended (a zombie counts as ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


class Robustness(ProgramTest):

    def setUp(self):
        super().setUp()
        self.old = fixtures.add_lettered_over_old(self, 20, b"Robustness driver")

    def shell_usable(self, term):
        term.type("echo alive-$((6*7))")
        term.wait_for("alive-42", what="the shell answering")

    def ending_signal(self, number):
        term = self.terminal()
        self.start(term)
        term.wait_for(LIST_TITLE)
        self.assertTrue(term.alternate_on())
        os.kill(program_pid(term), number)
        self.assertEqual(self.status(), 128 + number)
        wait_until(lambda: not term.alternate_on(), what="the alternate screen to end")
        self.assertEqual(term.query("#{cursor_flag}"), "1", "the cursor is hidden")
        self.shell_usable(term)
        self.assertFalse(os.path.exists(self.path("TOVREN.$$$")))
        self.assertEqual(self.read("TOVREN.COM"), self.old)

    def test_sigterm_in_the_list(self):
        self.ending_signal(signal.SIGTERM)

    def test_sighup_in_the_list(self):
        self.ending_signal(signal.SIGHUP)

    def test_sigint_in_the_list(self):
        self.ending_signal(signal.SIGINT)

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

    def test_terminal_closed_under_the_program(self):
        term = self.terminal()
        self.start(term)
        term.wait_for(LIST_TITLE)
        pid = program_pid(term)
        term._tmux("kill-pane", "-t", "e2e", check=False)
        wait_until(lambda: gone(pid), what="the program to end with its terminal")
        self.assertFalse(os.path.exists(self.path("TOVREN.$$$")))
        self.assertEqual(self.read("TOVREN.COM"), self.old)


if __name__ == "__main__":
    unittest.main()
