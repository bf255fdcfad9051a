"""The heap running out while the catalogue is built: the fatal message on
the terminal (not on standard output), the user's screen back, status 1;
without the screen (--list, --install) the message on standard error."""

import os
import subprocess
import unittest

import fixtures
from harness import SANITIZE, ProgramTest, shell_lines
import needs  # noqa: E402  (found through the path harness sets)


class OutOfMemory(ProgramTest):

    def setUp(self):
        if SANITIZE:
            self.skipTest("the sanitizer runtime refuses libfiu's preloaded library")
        needs.tool("fiu-run", "fiu-utils")
        super().setUp()

    def test_failing_resize_of_the_sound_list(self):
        fixtures.add_twenty(self)
        term = self.terminal()
        term.type("clear; printf 'earlier %s\\n' output of the shell")
        before = term.wait_for("earlier shell")
        command_row = before.find("earlier shell")[1] + 1
        # Every realloc fails: the list of descriptions cannot grow.  (A
        # wrapper script keeps the command on one line of the terminal.)
        wrapper = os.path.join(self.work, "oom")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\nexec fiu-run -x -f '' -c 'enable name=libc/mm/realloc' \"$@\"\n")
        os.chmod(wrapper, 0o755)
        self.start(term, before="../oom ")
        self.assertEqual(self.status(), 1)
        self.assertEqual(self.stdout(), b"")
        after = term.wait_for("Not Enough Memory for SoundList!", what="the fatal message")
        self.assertFalse(term.alternate_on())
        lines = shell_lines(after)
        self.assertEqual(lines[:command_row - 1], shell_lines(before)[:command_row - 1])
        # The message stands where the cursor was, on the line after the command.
        self.assertTrue(lines[command_row].startswith("Not Enough Memory for SoundList!"), lines)
        self.assertFalse(any("Sound Drivers Available" in line for line in lines))

    def test_failing_resize_without_the_screen(self):
        fixtures.add_twenty(self)
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        env.pop("TERM", None)
        for arguments in (["--list"], ["--install", "d01.com"]):
            with self.subTest(arguments=arguments):
                result = subprocess.run(
                    ["setsid", "-w", "fiu-run", "-x", "-f", "", "-c", "enable name=libc/mm/realloc",
                     "./tovren-setup"] + arguments,
                    cwd=self.folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE, env=env, timeout=30)
                self.assertEqual(
                    (result.returncode, result.stdout, result.stderr),
                    (1, b"", b"tovren-setup: Not Enough Memory for SoundList!\n"))
                self.assertFalse(os.path.exists(self.path("TOVREN.COM")))
                self.assertEqual([n for n in os.listdir(self.folder) if n.startswith("TOVREN")], [])


if __name__ == "__main__":
    unittest.main()
