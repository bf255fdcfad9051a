"""The disk-error dialog on a terminal made too small for the screen: the
request to enlarge it stands in the dialog's place, other keys do nothing,
and the dialog's own answers still work unseen: R retries, Esc
terminates."""

import os
import subprocess
import unittest

import fixtures
from harness import ProgramTest, wait_until
import test_disk_error  # (the module, so that its tests are not run again here)


class EnlargeInTheDialog(ProgramTest):

    start_on_read_only_disk = test_disk_error.DiskError.start_on_read_only_disk

    def setUp(self):
        problem = test_disk_error.namespace_problem()
        if problem:
            self.skipTest(problem)
        super().setUp()
        self.descriptions = fixtures.add_twenty(self)
        self.by_description = {d: "D%02d.COM" % n for n, d in enumerate(fixtures.TWENTY, 1)}

    def dialog_under_the_request(self, term):
        term.wait_for("Sound Drivers Available")
        term.send("Enter")
        term.wait_for(lambda s: not test_disk_error.dialog_problems(s), what="the disk-error dialog")
        term.resize(70, 20)
        term.wait_for("Esc cancels", what="the enlarge request over the dialog")
        # Keys that mean nothing to the dialog, and Enter, Space: nothing.
        term.send_bytes(b"\x1b[B\r \x1b[2~x")

    def test_r_retries_under_the_request(self):
        term = self.terminal(folder=self.work)
        disk = self.start_on_read_only_disk(
            term, before="echo $$ > nspid; ",
            after="cmp -s TOVREN.COM %s && echo same > ../same; " % self.by_description[self.descriptions[0]])
        self.dialog_under_the_request(term)
        with open(os.path.join(self.work, "nspid")) as f:
            namespace = f.read().strip()
        subprocess.run(["nsenter", "-t", namespace, "-m", "mount", "-o", "remount,rw", disk], check=True)
        self.assertFalse(os.path.exists(os.path.join(self.work, "status")))
        term.send_bytes(b"r")
        status = os.path.join(self.work, "status")
        wait_until(lambda: os.path.exists(status), what="the program to end")
        with open(status) as f:
            self.assertEqual(int(f.read()), 1)
        self.assertTrue(os.path.exists(os.path.join(self.work, "same")), "the first driver is not installed")

    def test_esc_terminates_under_the_request(self):
        term = self.terminal(folder=self.work)
        self.start_on_read_only_disk(term)
        self.dialog_under_the_request(term)
        term.send_bytes(b"\x1b")
        status = os.path.join(self.work, "status")
        wait_until(lambda: os.path.exists(status), what="the program to end")
        with open(status) as f:
            self.assertEqual(int(f.read()), 2)
        term.wait_for("Installation terminated!", what="the message")


if __name__ == "__main__":
    unittest.main()
