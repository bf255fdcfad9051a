"""Installing on file systems other than the test machine's own: FAT
through FUSE, which refuses calls that change nothing and dates a renamed
file anew, and an ext4 folder
that only grows (chattr +a), where the copy cannot be put in place."""

import os
import subprocess
import unittest

import filesystems
from harness import ProgramTest


class FileSystems(ProgramTest):

    def test_fat_through_fuse(self):
        disk = filesystems.fuse_fat(self)
        # Dates long past (even seconds, as FAT keeps them), so that a date
        # given at the install shows.
        self.add_driver("NEW.COM", b"The new driver", folder=disk, mtime=1000000000)
        self.add_driver("OTHER.COM", b"Another driver", folder=disk, mtime=1100000000)
        for name in ("NEW.COM", "OTHER.COM"):  # a new TOVREN.COM, then over it
            with self.subTest(name=name):
                status, out, err = self.command("--install", name, "--dir", disk)
                self.assertEqual((status, out, err), (0, b"", b""))
                with open(os.path.join(disk, "TOVREN.COM"), "rb") as installed, \
                        open(os.path.join(disk, name), "rb") as source:
                    self.assertEqual(installed.read(), source.read())
                # fusefat gives a renamed file the time of the rename: the
                # copy's date is set again once it is in place.
                self.assertEqual(os.stat(os.path.join(disk, "TOVREN.COM")).st_mtime,
                                 os.stat(os.path.join(disk, name)).st_mtime)
                self.assertEqual(sorted(os.listdir(disk)), sorted(["NEW.COM", "OTHER.COM", "TOVREN.COM"]))

    def test_a_folder_that_only_grows(self):
        disk = filesystems.ext4(self)
        folder = os.path.join(disk, "sound")
        os.mkdir(folder)
        self.add_driver("NEW.COM", b"The new driver", folder=folder)
        old = self.add_driver("TOVREN.COM", b"The old driver", folder=folder)
        with open(old, "rb") as f:
            old_bytes = f.read()
        locked = subprocess.run(["chattr", "+a", folder], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        if locked.returncode != 0:
            filesystems.needs.capability("chattr +a (append-only folders): " +
                                         locked.stdout.decode(errors="replace"))
        self.addCleanup(subprocess.run, ["chattr", "-a", folder])
        status, out, err = self.command("--install", "NEW.COM", "--dir", folder)
        self.assertEqual((status, out), (1, b"Driver installation failed.\n"))
        with open(old, "rb") as f:
            self.assertEqual(f.read(), old_bytes)
        # Entries of such a folder can be made but never taken away: the
        # copy cannot replace TOVREN.COM, and its temporary file stays,
        # which is said, with its name, besides why the install failed.
        self.assertEqual(sorted(os.listdir(folder)), ["NEW.COM", "TOVREN.$$$", "TOVREN.COM"])
        lines = err.decode().splitlines()
        self.assertEqual(lines, [
            "tovren-setup: %s/TOVREN.COM: Operation not permitted" % folder,
            "tovren-setup: %s/TOVREN.$$$: cannot be removed: Operation not permitted" % folder,
        ])


if __name__ == "__main__":
    unittest.main()
