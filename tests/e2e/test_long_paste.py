"""A paste does nothing however long it is: 200 KiB pasted through tmux
(which brackets it, as the program asks), ending in a key that would act,
in the list and in the disk-error dialog.  None of its bytes is taken as a
key, so the key at its end neither installs nor retries."""

import os
import subprocess
import time
import unittest

import fixtures
from harness import ProgramTest
from test_disk_error import dialog_problems, namespace_problem

PASTE_BYTES = 200 * 1024


class LongPaste(ProgramTest):

    def paste(self, term, last):
        """200 KiB of "x", then `last`, as one bracketed paste (line feeds
        left as they are)."""
        path = os.path.join(self.work, "paste")
        with open(path, "wb") as f:
            f.write(b"x" * PASTE_BYTES + last)
        term._tmux("load-buffer", "-b", "long", path)
        term._tmux("paste-buffer", "-p", "-r", "-d", "-b", "long", "-t", "e2e")

    def in_the_list(self, term):
        """The list shown, on the program's own folder.  What the folder
        holds once the program has ended."""
        self.start(term)
        term.wait_for("Sound Drivers Available")
        return lambda: os.listdir(self.folder)

    def in_the_dialog(self, term):
        """The disk-error dialog shown over a read-only disk, which is then
        made writable again: a retry would now succeed and install.  What
        the disk held once the program had ended."""
        problem = namespace_problem()
        if problem:
            self.skipTest(problem)
        disk = os.path.join(self.work, "disk")
        listing = os.path.join(self.work, "listing")
        os.mkdir(disk)
        script = os.path.join(self.work, "run")
        with open(script, "w") as f:
            f.write("echo $$ > {w}/nspid; mount -t tmpfs -o size=4m tovren-e2e {d} && cp -p {p}/* {d}/ && "
                    "mount -o remount,ro {d} && cd {d} && ./tovren-setup > {p}/out.txt; "
                    "echo $? > {p}/status.tmp; ls -A > {l}; mv {p}/status.tmp {p}/status\n"
                    .format(w=self.work, d=disk, p=self.folder, l=listing))
        self.clear_status()
        term.type("unshare -m sh %s" % script)
        term.wait_for("Sound Drivers Available")
        term.send("Enter")
        term.wait_for(lambda s: not dialog_problems(s), what="the disk-error dialog")
        with open(os.path.join(self.work, "nspid")) as f:
            namespace = f.read().strip()
        subprocess.run(["nsenter", "-t", namespace, "-m", "mount", "-o", "remount,rw", disk], check=True)

        def held():
            with open(listing) as f:
                return f.read().split()
        return held

    def test_a_long_paste_ending_in_a_key_that_acts(self):
        fixtures.add_twenty(self)
        cases = [
            # where, the key at the paste's end, the status and output after Esc
            ("the list", self.in_the_list, b"\n", 1, b"No driver selected.\n"),
            ("the disk-error dialog", self.in_the_dialog, b"r", 2, b""),
        ]
        for where, bring_up, last, status, output in cases:
            with self.subTest(where=where):
                term = self.terminal()
                held = bring_up(term)
                self.paste(term, last)
                # The paste is read to its end marker, and the program still
                # waits for a key; Esc then ends it as it would have before.
                time.sleep(2)
                self.assertFalse(os.path.exists(self.path("status")), "the key at the paste's end acted")
                term.send("Escape")
                self.assertEqual(self.status(), status)
                self.assertEqual(self.stdout(), output)
                self.assertNotIn("TOVREN.COM", held())
                term.close()


if __name__ == "__main__":
    unittest.main()
