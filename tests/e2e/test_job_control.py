"""Ctrl-Z and fg under an interactive bash (the shell in the tmux pane):
while the list is shown the terminal goes back to the user and comes back
with the program's modes and picture; during a copy the job stops and goes
on.  A copy slowed down (strace delays its last step) shows the user's
screen while it runs."""

import os
import signal
import subprocess
import unittest

import fixtures
from harness import (LIST_ROWS, ProgramTest, highlighted_row, list_problems,
                     main_window_problems, shell_lines, wait_until)
import needs  # noqa: E402  (found through the path harness sets)

LIST_TITLE = "Sound Drivers Available"
# The copy's time stamp is set at its end, with the temporary file still
# open: delaying that call holds the program in the middle of the copy.
# (LeakSanitizer cannot run under a tracer.)
SLOW_COPY = ("ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0 strace -f -qq -o /dev/null -e trace=utimensat "
             "-e inject=utimensat:delay_enter=%d ")


class JobControl(ProgramTest):

    def setUp(self):
        super().setUp()
        self.descriptions = fixtures.add_twenty(self)
        self.by_description = {d: "D%02d.COM" % n for n, d in enumerate(fixtures.TWENTY, 1)}

    def go(self, term, term_name, prefix=""):
        """Runs the program from a script, so that the status lands only once
        the job has really ended."""
        self.write_go("%s./tovren-setup > out.txt" % prefix)
        self.type_at_prompt(term, "TERM=%s ../go" % term_name)

    def go_direct(self, term, term_name):
        """Runs the program itself as the shell's job (under a wrapper script
        the shell would see the script stop before the program has given
        the terminal back).  fg() lands its status."""
        self.type_at_prompt(term, "TERM=%s ./tovren-setup > out.txt" % term_name)

    def fg(self, term):
        term.type("fg > /dev/null; echo $? > status.tmp; mv status.tmp status")

    def stopped(self, term):
        screen = term.wait_for("Stopped", what="the shell's news of the stopped job")
        self.assertFalse(term.alternate_on())
        self.assertEqual(term.query("#{cursor_flag}"), "1", "the cursor is hidden")
        self.assertEqual(term.query("#{keypad_cursor_flag}"), "0", "keypad mode left on")
        self.assertFalse(screen.contains(LIST_TITLE), screen.dump())
        return screen

    def test_stop_and_continue_in_the_list(self):
        for term_name, keypad in (("tmux-256color", "1"), ("vt100", "1"), ("linux", "0")):
            with self.subTest(term=term_name):
                term = self.terminal()
                self.go_direct(term, term_name)
                term.wait_for(LIST_TITLE)
                term.send("Down")
                before = term.wait_for(lambda s: highlighted_row(s) == LIST_ROWS[1],
                                       what="the bar on the second entry")
                term.send("C-z")
                self.stopped(term)
                # The shell works while the program is stopped.
                term.type("echo alive-$((6*7))")
                term.wait_for("alive-42", what="the shell answering")
                self.fg(term)
                screen = term.wait_for(lambda s: s.same_cells(before), what="the whole picture back")
                if term_name == "tmux-256color":
                    self.assertEqual(main_window_problems(screen), [])
                    self.assertEqual(list_problems(screen, self.descriptions, 0, 8, False, True), [])
                self.assertEqual(term.query("#{keypad_cursor_flag}"), keypad)
                if term_name != "vt100":  # which cannot hide its cursor
                    self.assertEqual(term.query("#{cursor_flag}"), "0", "the cursor shows")
                # Keys work as before: the first arrow moves, Enter installs.
                term.send("Down")
                term.wait_for(lambda s: highlighted_row(s) == LIST_ROWS[2],
                              what="the bar on the third entry")
                term.send("Enter")
                self.assertEqual(self.status(), 1)
                self.assertEqual(self.stdout(), b"")
                self.assertEqual(self.read("TOVREN.COM"),
                                 self.read(self.by_description[self.descriptions[2]]))
                os.remove(self.path("TOVREN.COM"))
                term.close()

    def test_stopped_from_outside(self):
        """SIGSTOP gives the program no chance to give the terminal back;
        after fg the picture comes back all the same, and at the end the
        user's screen and cursor are as they were."""
        term = self.terminal()
        self.go_direct(term, "tmux-256color")
        term.wait_for(LIST_TITLE)
        pid = int(term.query("#{pane_pid}"))
        children = subprocess.run(["ps", "--ppid", str(pid), "-o", "pid=,comm="],
                                  stdout=subprocess.PIPE, text=True).stdout.split()
        program = int(children[children.index("tovren-setup") - 1])
        term.send("Down")
        picture = term.wait_for(lambda s: highlighted_row(s) == LIST_ROWS[1], what="the bar moved")
        os.kill(program, signal.SIGSTOP)
        term.wait_for("Stopped", what="the shell's news of the stopped job")
        self.fg(term)
        term.wait_for(lambda s: s.same_cells(picture), what="the whole picture back")
        term.send("Down")
        term.wait_for(lambda s: highlighted_row(s) == LIST_ROWS[2], what="the bar on the third entry")
        term.send("Escape")
        self.assertEqual(self.status(), 1)
        screen = term.wait_for(lambda s: s.text(3).startswith("$"), what="the shell's prompt")
        # The shell's news and the fg were written over the program's
        # screen, and went with it.
        lines = shell_lines(screen)
        self.assertEqual(lines[:4], ["before", "$ TERM=tmux-256color ./tovren-setup > out.txt",
                                     "$", ""], screen.dump())
        self.assertEqual(term.cursor(), (3, 3))
        self.assertFalse(term.alternate_on())
        self.assertEqual(self.stdout(), b"No driver selected.\n")

    def test_the_users_screen_during_a_slow_copy_and_a_stop_in_it(self):
        needs.tool("strace", "strace")
        term = self.terminal()
        self.go(term, "tmux-256color", prefix=SLOW_COPY % 2000000)
        term.wait_for(LIST_TITLE)
        term.send("Enter")
        wait_until(lambda: os.path.exists(self.path("TOVREN.$$$")), what="the copy to begin")
        # The flow put the user's screen back before copying: it shows now.
        screen = term.wait_for(lambda s: not s.contains(LIST_TITLE), what="the user's screen")
        self.assertFalse(term.alternate_on())
        self.assertEqual(term.query("#{cursor_flag}"), "1")
        self.assertEqual(term.query("#{keypad_cursor_flag}"), "0")
        self.assertEqual(shell_lines(screen)[0], "before")
        self.assertTrue(os.path.exists(self.path("TOVREN.$$$")), "the copy ended too soon")
        term.send("C-z")
        self.stopped(term)
        term.type("fg")
        self.assertEqual(self.status(timeout=20), 1)
        self.assertEqual(self.stdout(), b"")
        self.assertEqual(self.read("TOVREN.COM"), self.read(self.by_description[self.descriptions[0]]))
        self.assertFalse(os.path.exists(self.path("TOVREN.$$$")))
        self.assertFalse(term.alternate_on())


if __name__ == "__main__":
    unittest.main()
