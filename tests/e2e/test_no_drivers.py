"""A folder without drivers: the terminal is left alone and the message goes
to standard output at the shell's cursor."""

import os
import time
import unittest

from harness import ProgramTest, shell_lines


class NoDrivers(ProgramTest):

    def setUp(self):
        super().setUp()
        # Files that are not drivers: none of them may be listed.
        self.add_driver("TOVREN.COM", b"The installed driver is never listed")
        self.add_driver("LOWER.COM", None, data=b"\xEB\x32\x90tovren" + b"\0" * 60)
        self.add_driver("SHORT.COM", None, data=b"\xEB\x32\x90TOVRE")
        self.add_driver("EOF.COM", None, data=b"\xEB\x32\x90TO\x1AVREN" + b"\0" * 60)
        self.add_driver("README.TXT", b"A driver, but not a .COM file")
        os.mkdir(self.path("DIR.COM"))

    def run_and_watch(self, term, redirect):
        """Starts the program and polls the terminal until it has ended;
        whether the alternate screen was ever seen on."""
        record = os.path.join(self.work, "terminal.bytes")
        term.record(record)
        self.start(term, redirect=redirect)
        alternate_seen = False
        deadline = time.monotonic() + 10
        while not os.path.exists(self.path("status")) and time.monotonic() < deadline:
            alternate_seen |= term.alternate_on()
        term.stop_recording()
        with open(record, "rb") as f:
            written = f.read()
        return alternate_seen, written

    def prepare_screen(self, term):
        term.type("clear; printf 'earlier %s\\n' output of the shell")
        before = term.wait_for("earlier shell")
        return shell_lines(before), before.find("earlier shell")[1] + 1

    def test_message_at_the_shell_cursor(self):
        term = self.terminal()
        before, command_row = self.prepare_screen(term)
        alternate_seen, written = self.run_and_watch(term, redirect=False)
        self.assertEqual(self.status(), 1)
        after = term.wait_for(lambda s: s.text(command_row + 2).startswith("$"),
                              what="the next prompt")
        lines = shell_lines(after)
        self.assertFalse(alternate_seen, "the terminal switched to the alternate screen")
        self.assertNotIn(b"\x1b[?1049h", written)
        self.assertNotIn(b"\x1b[?47h", written)
        self.assertEqual(lines[:command_row - 1], before[:command_row - 1])
        self.assertEqual(lines[command_row], "No sound drivers found.")
        self.assertEqual(lines[command_row + 1], "$")

    def test_message_redirected_to_a_file(self):
        term = self.terminal()
        before, command_row = self.prepare_screen(term)
        alternate_seen, written = self.run_and_watch(term, redirect=True)
        self.assertEqual(self.status(), 1)
        self.assertEqual(self.stdout(), b"No sound drivers found.\n")
        after = term.wait_for(lambda s: s.text(command_row + 1).startswith("$"),
                              what="the next prompt")
        lines = shell_lines(after)
        self.assertFalse(alternate_seen, "the terminal switched to the alternate screen")
        self.assertNotIn(b"No sound", written)
        self.assertEqual(lines[:command_row - 1], before[:command_row - 1])
        # Nothing new between the command line and the next prompt.
        self.assertEqual(lines[command_row], "$")
        self.assertEqual(lines[command_row + 1:], [""] * (len(lines) - command_row - 1))


if __name__ == "__main__":
    unittest.main()
