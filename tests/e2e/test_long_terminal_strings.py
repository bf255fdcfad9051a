"""Terminal descriptions with control strings of 1 to 4 KiB (compiled with
tic into a folder of the test's own, found through TERMINFO or
TERMINFO_DIRS), and a TERM of 5,000 bytes: every string the program sends
goes out whole, so the user's screen comes back (the alternate screen off,
the cursor shown), and the refusal of an unknown terminal names it whole."""

import os
import re
import subprocess
import sys
import unittest

import needs
from harness import ProgramTest, wait_until
from tmux import terminfo_name

# Harmless filler before a string's own work: attributes reset, again and
# again.
FILLER = "\\E[m"
FILLER_BYTES = b"\x1b[m"


def long_string(total, tail=""):
    """A terminfo string of about `total` bytes: filler, then `tail`."""
    return FILLER * ((total - len(tail)) // len(FILLER_BYTES)) + tail


def terminfo_strings(capabilities, name, folder):
    """The strings `capabilities` of terminal `name` in the description
    folder `folder`, as the program sends them: without their padding
    delays (b"" where the terminal has none)."""
    script = ("import curses, sys\n"
              "curses.setupterm(sys.argv[1], 1)\n"
              "for name in sys.argv[2:]:\n"
              "    print((curses.tigetstr(name) or b'').hex())\n")
    result = subprocess.run([sys.executable, "-c", script, name] + list(capabilities),
                            stdout=subprocess.PIPE, check=True,
                            env=dict(os.environ, TERMINFO=folder, TERM=name))
    values = [re.sub(rb"\$<[^>]*>", b"", bytes.fromhex(line)) for line in result.stdout.decode().split()]
    return dict(zip(capabilities, values))


class LongTerminalStrings(ProgramTest):

    def setUp(self):
        needs.tool("tic", "ncurses-bin")
        super().setUp()
        self.add_driver("A.COM", b"A driver")

    def describe(self, strings):
        """A description `tovren-long` like the tmux terminal's, with
        `strings` (terminfo source) in place of its own, compiled into a
        folder of its own; that folder."""
        folder = os.path.join(self.work, "terminfo")
        os.makedirs(folder, exist_ok=True)
        source = os.path.join(self.work, "long.src")
        with open(source, "w") as f:
            f.write("tovren-long|strings of some KiB,\n")
            for capability, value in strings.items():
                f.write("\t%s=%s,\n" % (capability, value))
            f.write("\tuse=%s,\n" % terminfo_name())
        result = subprocess.run(["tic", "-x", "-o", folder, source], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        self.assertEqual(result.returncode, 0, result.stdout.decode(errors="replace"))
        return folder

    def start_recorded(self, term, command):
        """Starts `command` in the program's folder (its standard output in
        out.txt, its standard error in err.txt, its status in status); the
        file that records the bytes it sends to the terminal."""
        record = os.path.join(self.work, "terminal.bytes")
        if os.path.exists(record):
            os.remove(record)
        self.write_go("%s > out.txt 2> err.txt" % command)
        term.record(record)
        self.type_at_prompt(term, "../go")
        return record

    def test_long_strings_go_out_whole(self):
        # what, the description's strings, which variable finds it
        cases = [
            ("sgr0 of 1,200 bytes", {"sgr0": long_string(1200)}, "TERMINFO"),
            ("sgr0 and cnorm of 4 KiB", {"sgr0": long_string(4096), "cnorm": long_string(4096, "\\E[?25h")},
             "TERMINFO_DIRS"),
            ("rmcup of 4 KiB", {"rmcup": long_string(4096, "\\E[?1049l")}, "TERMINFO"),
            ("smkx and rmkx of 2 KiB", {"smkx": long_string(2048, "\\E[?1h\\E="),
                                        "rmkx": long_string(2048, "\\E[?1l\\E>")}, "TERMINFO_DIRS"),
        ]
        for what, strings, variable in cases:
            with self.subTest(what):
                folder = self.describe(strings)
                tput = terminfo_strings(("sgr0", "cnorm", "smkx", "rmkx", "clear", "rmcup"), "tovren-long", folder)
                self.assertGreater(max(len(v) for v in tput.values()), 1024, "the description was not read")
                # The strings as the program sends them: the input modes on
                # at the first picture, and at the end what puts the user's
                # screen back, each whole and in this order.
                modes_on = tput["smkx"].replace(b"\x1b=", b"") + b"\x1b[?2004h"
                restore = (tput["sgr0"] + tput["cnorm"] + tput["rmkx"].replace(b"\x1b>", b"") +
                           b"\x1b[?2004l" + tput["sgr0"] + tput["clear"] + tput["rmcup"])
                term = self.terminal()
                record = self.start_recorded(
                    term, "%s=%s TERM=tovren-long ./tovren-setup" % (variable, folder))
                term.wait_for("Sound Drivers Available")
                term.send("Escape")
                wait_until(lambda: os.path.exists(self.path("status")), what="the program to end")
                self.assertEqual(self.status(), 1)
                self.assertEqual(self.stdout(), b"No driver selected.\n")
                term.wait_for_prompt()
                self.assertFalse(term.alternate_on())
                self.assertEqual(term.query("#{cursor_flag}"), "1", "the cursor is left hidden")
                term.stop_recording()
                with open(record, "rb") as f:
                    sent = f.read()
                # (Not assertIn: its message would show kilobytes.)
                self.assertTrue(modes_on in sent, "the input modes' %d bytes are not sent whole" % len(modes_on))
                self.assertTrue(restore in sent, "the %d bytes that put the user's screen back are not sent "
                                "whole" % len(restore))
                term.close()

    def test_a_long_terminal_type_is_named_whole(self):
        name = "x" * 5000
        term = self.terminal()
        # (The sanitizer build's leak check lists the suppression it used,
        # ncurses' own block for a terminal it has no description of, on
        # standard error too; it is told not to.)
        self.start_recorded(term, "LSAN_OPTIONS=$LSAN_OPTIONS:print_suppressions=0 TERM=%s ./tovren-setup" % name)
        self.assertEqual(self.status(), 1)
        self.assertEqual(self.read("err.txt").decode(),
                         "tovren-setup: cannot show the setup screen on terminal type '%s'\n" % name)


if __name__ == "__main__":
    unittest.main()
