"""Every signal that would end the program, during the list and during a
copy: the terminal comes back as the user had it, the copy's temporary
file goes, the old driver stays, the status is 128 + the signal.  A
file-size limit (ulimit -f) makes a failed copy, not a death."""

import os
import signal
import subprocess
import unittest

import fixtures
import needs
from harness import ProgramTest, make_driver, wait_until

LIST_TITLE = "Sound Drivers Available"

ENDING = [signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT, signal.SIGPIPE,
          signal.SIGALRM, signal.SIGUSR1, signal.SIGUSR2, signal.SIGVTALRM, signal.SIGPROF,
          signal.SIGXCPU, signal.SIGPWR]

# The copy's time stamp is set with the temporary file still open: a delay
# there holds the program in the middle of the copy.
# (LeakSanitizer cannot run under a tracer.)
SLOW_COPY = ("ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0 strace -f -qq -o /dev/null -e trace=utimensat "
             "-e inject=utimensat:delay_enter=1000000 ")


def size_of(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return None


def program_pids(folder):
    """The running copies of the program started from `folder`."""
    wanted = os.path.join(folder, "tovren-setup")
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink("/proc/%s/exe" % entry) == wanted:
                pids.append(int(entry))
        except OSError:
            pass
    return pids


class Signals(ProgramTest):

    def setUp(self):
        super().setUp()
        self.old = fixtures.add_lettered_over_old(self, 3, b"Signal driver")

    def go(self, term, prefix="", limit=""):
        self.write_go("%s\n%s./tovren-setup > out.txt" % (limit, prefix))
        self.type_at_prompt(term, "../go")

    def the_program(self):
        found = []

        def one():
            found[:] = program_pids(self.folder)
            return len(found) == 1

        wait_until(one, what="the program's process")
        return found[0]

    def terminal_back(self, term):
        screen = term.wait_for(lambda s: s.text(3).startswith("$"), what="the shell's prompt")
        self.assertEqual([line.rstrip() for line in screen.lines()][:2],
                         ["before", "$ ../go"], screen.dump())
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
                os.kill(self.the_program(), number)
                self.assertEqual(self.status(), 128 + number)
                self.terminal_back(term)
                self.assertFalse(os.path.exists(self.path("TOVREN.$$$")))
                self.assertEqual(self.read("TOVREN.COM"), self.old)
                term.close()

    def test_ending_signals_during_a_copy(self):
        needs.tool("strace", "strace")
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGPIPE, signal.SIGUSR1,
                       signal.SIGALRM, signal.SIGXCPU):
            with self.subTest(signal=number.name):
                term = self.terminal()
                self.go(term, prefix=SLOW_COPY)
                term.wait_for(LIST_TITLE)
                pid = self.the_program()
                term.send("Enter")
                # Every byte written: the copy waits on its time stamp now.
                size = os.path.getsize(self.path("DRV00.COM"))
                wait_until(lambda: size_of(self.path("TOVREN.$$$")) == size, 10,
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
        self.terminal_back(term)


if __name__ == "__main__":
    unittest.main()
