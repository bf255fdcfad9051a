"""Every signal that would end the program, during the list and during a
copy: the terminal comes back as the user had it, the copy's temporary
file goes, the old driver stays, the status is 128 + the signal.  A
file-size limit (ulimit -f) makes a failed copy, not a death."""

import os
import signal
import unittest

import fixtures
from harness import ProgramTest, make_driver, wait_until
import needs  # noqa: E402  (found through the path harness sets)

LIST_TITLE = "Sound Drivers Available"

ENDING = [signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT, signal.SIGPIPE,
          signal.SIGALRM, signal.SIGUSR1, signal.SIGUSR2, signal.SIGVTALRM, signal.SIGPROF,
          signal.SIGXCPU, signal.SIGPWR]

class Signals(ProgramTest):

    def setUp(self):
        super().setUp()
        self.old = fixtures.add_lettered_over_old(self, 3, b"Signal driver")

    def go(self, term, prefix="", limit=""):
        self.write_go("%s\n%s./tovren-setup > out.txt" % (limit, prefix))
        self.type_at_prompt(term, "../go")

    def terminal_back(self, term, said=()):
        """The shell's screen as the program found it, with the lines `said`
        (on standard error) below the command, and the prompt after them."""
        prompt_row = 3 + len(said)
        screen = term.wait_for(lambda s: s.text(prompt_row).startswith("$"), what="the shell's prompt")
        self.assertEqual([line.rstrip() for line in screen.lines()][:prompt_row - 1],
                         ["before", "$ ../go"] + list(said), screen.dump())
        self.assertFalse(term.alternate_on())
        self.assertEqual(term.query("#{cursor_flag}"), "1", "the cursor is hidden")
        self.assertEqual(term.query("#{keypad_cursor_flag}"), "0", "keypad mode left on")
        term.type("echo alive-$((6*7))")
        term.wait_for("alive-42", what="the shell answering (the terminal in its modes)")

    def test_each_ending_signal_in_the_list(self):
        for number in ENDING:
            with self.subTest(signal=number.name):
                term = self.terminal()
                self.go(term)
                term.wait_for(LIST_TITLE)
                self.assertTrue(term.alternate_on())
                os.kill(self.program_pid(), number)
                self.assertEqual(self.status(), 128 + number)
                self.terminal_back(term)
                self.assertEqual(self.read("TOVREN.COM"), self.old)
                term.close()

    # Only a copy under way has a temporary file that a signal could leave.
    def test_each_ending_signal_during_a_copy(self):
        needs.tool("strace", "strace")
        for number in ENDING:
            with self.subTest(signal=number.name):
                term = self.terminal()
                self.go(term, prefix=fixtures.SLOW_COPY)
                term.wait_for(LIST_TITLE)
                pid = self.program_pid()
                term.send("Enter")
                # Every byte written: the copy waits on its time stamp now.
                size = os.path.getsize(self.path("DRV00.COM"))
                wait_until(lambda: self.size("TOVREN.$$$") == size, 10,
                           "the copy to be written")
                os.kill(pid, number)
                self.assertEqual(self.status(timeout=20), 128 + number)
                self.terminal_back(term)
                self.assertFalse(os.path.exists(self.path("TOVREN.$$$")))
                self.assertEqual(self.read("TOVREN.COM"), self.old)
                term.close()

    def test_a_file_size_limit_is_a_failed_copy(self):
        big = make_driver(b"AAA A driver of three mebibytes")
        self.add_driver("BIG.COM", b"", data=big + bytes(3 * 1024 * 1024 - len(big)))
        term = self.terminal()
        self.go(term, limit="ulimit -f 1024")
        term.wait_for(LIST_TITLE)
        term.send("Enter")
        self.assertEqual(self.status(), 1)
        self.assertEqual(self.stdout(), b"Driver installation failed.\n")
        self.assertEqual(self.read("TOVREN.COM"), self.old)
        self.assertFalse(os.path.exists(self.path("TOVREN.$$$")))
        self.terminal_back(term, ["tovren-setup: %s/TOVREN.$$$: File too large" % self.folder])


if __name__ == "__main__":
    unittest.main()
