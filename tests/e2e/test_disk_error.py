"""A disk error during the installation raises the red dialog; R tries
again, Esc ends the program with the user's screen and a message."""

import os
import subprocess
import tempfile
import unittest

import fixtures
from harness import SINGLE, ProgramTest, frame_problems, text_problems, wait_until
import needs  # noqa: E402  (found through the path harness sets)

DIALOG = (15, 10, 66, 16)
RED = 0x4F
LINES = [
    (11, 29, "A disk error has occured!"),
    (14, 32, "Press 'R' to retry."),
    (15, 22, "Press ESC to terminate Install Program."),
]


def namespace_problem():
    """Why a private mount namespace with a tmpfs cannot be had (the skip's
    reason), or None."""
    if not needs.has_tool("unshare"):
        return str(needs.tool_skip("unshare", "util-linux"))
    folder = tempfile.mkdtemp(prefix="tovren-ns-")
    try:
        result = subprocess.run(
            ["unshare", "-m", "sh", "-c",
             "mount -t tmpfs -o size=1m tovren-e2e %s && mount -o remount,ro %s" % (folder, folder)],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=20)
    finally:
        os.rmdir(folder)
    if result.returncode != 0:
        return (needs.CAPABILITY + "a private mount namespace with a tmpfs: " +
                result.stdout.decode(errors="replace"))
    return None


def dialog_problems(screen):
    problems = frame_problems(screen, DIALOG, SINGLE, RED)
    for row in range(11, 16):
        texts = [(column, text) for r, column, text in LINES if r == row]
        line = [" "] * 50
        for column, text in texts:
            line[column - 16:column - 16 + len(text)] = list(text)
        problems += text_problems(screen, 16, row, "".join(line), RED)
    return problems


class DiskError(ProgramTest):

    def setUp(self):
        problem = namespace_problem()
        if problem:
            self.skipTest(problem)
        super().setUp()

    def start_on_read_only_disk(self, term, before="", after=""):
        """Runs the program inside its own mount namespace: a small disk
        with the program and its drivers, then made read-only, so writing
        TOVREN.COM fails.  `before` runs first in the namespace, `after` in
        the disk once the program has ended.  The disk's path."""
        disk = os.path.join(self.work, "disk")
        os.mkdir(disk)
        script = (before + "mount -t tmpfs -o size=4m tovren-e2e disk && cp -p prog/* disk/ && "
                  "mount -o remount,ro disk && cd disk && ./tovren-setup > ../out.txt; "
                  "echo $? > ../status.tmp; " + after + "mv ../status.tmp ../status")
        with open(os.path.join(self.work, "run"), "w") as f:
            f.write(script + "\n")
        term.type("clear; echo before; unshare -m sh run")
        return disk

    def test_retry_then_terminate_on_a_read_only_disk(self):
        fixtures.add_twenty(self)
        term = self.terminal(folder=self.work)
        disk = self.start_on_read_only_disk(term, after="ls -A > ../listing; ")
        term.wait_for("Sound Drivers Available")
        term.send("Down", "Enter")

        def shown(screen):
            return not dialog_problems(screen)

        try:
            term.wait_for(shown, what="the disk-error dialog")
        except AssertionError:
            screen = term.capture()
            self.fail("\n".join(dialog_problems(screen)) + "\n" + screen.dump(attributes=True))

        # R: the write is tried again, fails again, and the dialog comes back.
        term.send("r")
        term.wait_for(shown, what="the dialog again after r")
        # Other keys only draw it anew.
        term.send("Enter", "Space", "i", "Down")
        term.wait_for(shown, what="the dialog after other keys")
        term.send("R")
        term.wait_for(shown, what="the dialog again after R")
        self.assertFalse(os.path.exists(os.path.join(self.work, "status")))

        term.send("Escape")
        status_path = os.path.join(self.work, "status")
        wait_until(lambda: os.path.exists(status_path), what="the program to end")
        with open(status_path) as f:
            self.assertEqual(int(f.read()), 2)
        # The shell writes the status file before its next prompt, so wait
        # for the prompt too.
        screen = term.wait_for(
            lambda s: s.contains("Installation terminated!")
            and "$" in [line.rstrip() for line in s.lines()],
            what="the message and the shell's prompt")
        self.assertFalse(term.alternate_on())
        lines = [line.rstrip() for line in screen.lines()]
        # The user's screen as it was when the program started (the shell's
        # own "clear" had wiped the command line), the message at its cursor,
        # and on standard error the file that could not be written and why.
        self.assertEqual(lines[:4], ["before", "Installation terminated!",
                                     "tovren-setup: %s/TOVREN.$$$: Read-only file system" % disk, "$"])
        self.assertFalse(screen.contains("disk error"))
        with open(os.path.join(self.work, "out.txt"), "rb") as f:
            self.assertEqual(f.read(), b"")
        with open(os.path.join(self.work, "listing")) as f:
            listing = set(f.read().split())
        self.assertNotIn("TOVREN.COM", listing)
        self.assertEqual(listing, set(os.listdir(self.folder)))

    def test_dialog_keys_and_a_retry_that_succeeds(self):
        """The dialog reads keys as the list does: keypad, Alt and function
        keys, stray bytes do nothing; Insert retries.  It brings the
        program's screen back over the user's (which the flow had put back
        for the copy), and once a retry succeeds the user's screen is shown
        again at once."""
        fixtures.add_twenty(self)
        term = self.terminal(folder=self.work)
        record = os.path.join(self.work, "terminal.bytes")
        term.record(record)
        disk = self.start_on_read_only_disk(
            term, before="echo $$ > nspid; ",
            after="cmp -s TOVREN.COM D17.COM && echo same > ../same; ")
        term.wait_for("Sound Drivers Available")
        # Down to "Zither Sound Module" (D17.COM), eighteenth in the sorted list.
        for _ in range(17):
            term.send_bytes(b"\x1b[B")
        term.send("Enter")

        def shown(screen):
            return not dialog_problems(screen)

        term.wait_for(shown, what="the disk-error dialog")
        self.assertTrue(term.alternate_on())
        for key in (b"\x1bOM", b"\x1bOr", b"\x1br", b"\x1bR", b"\x1b[1;3R", b"\x1bOP",
                    b"\xe9", b"\xe2\x94", b"\n", b"\x1b[299~"):
            term.send_bytes(key)
        term.send("KPEnter", "M-r", "F3", "Home")
        # Each of these only draws the dialog anew: still there, still running.
        term.send("Space")
        term.wait_for(shown, what="the dialog after keys that mean nothing to it")
        self.assertFalse(os.path.exists(os.path.join(self.work, "status")))
        with open(os.path.join(self.work, "nspid")) as f:
            namespace = f.read().strip()
        subprocess.run(["nsenter", "-t", namespace, "-m", "mount", "-o", "remount,rw", disk],
                       check=True)
        term.send_bytes(b"\x1b[2~")  # Insert
        status_path = os.path.join(self.work, "status")
        wait_until(lambda: os.path.exists(status_path), what="the program to end")
        with open(status_path) as f:
            self.assertEqual(int(f.read()), 1)
        self.assertTrue(os.path.exists(os.path.join(self.work, "same")), "TOVREN.COM is not D17.COM")
        screen = term.wait_for(lambda s: s.text(2).startswith("$"), what="the shell's prompt")
        self.assertFalse(term.alternate_on())
        self.assertEqual([line.rstrip() for line in screen.lines()][:2], ["before", "$"])
        # The terminal was given back to the user twice: for the copy, and
        # when the retry succeeded; never while the dialog read its keys
        # (a key typed then would be the shell's, echoed on its screen).
        term.type("echo recorded-$((6*7))")
        def recorded():
            with open(record, "rb") as f:
                return f.read()
        wait_until(lambda: b"recorded-42" in recorded(), what="the recording")
        self.assertEqual(recorded().count(b"\x1b[?1049l"), 2)


if __name__ == "__main__":
    unittest.main()
