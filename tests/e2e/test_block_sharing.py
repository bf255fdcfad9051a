"""Installing on a file system that shares blocks between files (XFS with
reflink, on a loop device made here): TOVREN.COM is the chosen driver byte
for byte with its date and time, its blocks shared with the source's, and
the old driver is replaced as on any other file system.

Needs root, mkfs.xfs (xfsprogs), filefrag and loop devices; without them
the test skips and says which is missing."""

import os
import shutil
import subprocess
import time
import unittest

from harness import ProgramTest, make_driver
import needs  # noqa: E402  (found through the path harness sets)

SIZE = 8 * 1024 * 1024
IMAGE_SIZE = 512 * 1024 * 1024


def unmount(point):
    """Unmounts `point`, waiting for the terminal's shell, which may still be
    leaving the folder; lazily at last, so that no mount outlives the test."""
    for _ in range(50):
        if subprocess.run(["umount", point], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0:
            return
        time.sleep(0.1)
    subprocess.run(["umount", "-l", point], check=False)


def shared_extents(path):
    """The number of extents of `path` that filefrag shows as shared."""
    out = subprocess.run(["filefrag", "-v", path], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, check=True).stdout.decode()
    return sum(1 for line in out.splitlines() if "shared" in line)


class BlockSharing(ProgramTest):

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("mounting a loop XFS needs root")
        for tool, package in (("mkfs.xfs", "xfsprogs"), ("filefrag", "e2fsprogs"),
                              ("mount", "mount"), ("umount", "mount")):
            needs.tool(tool, package)
        image = os.path.join(self.work, "xfs.img")
        with open(image, "wb") as f:
            f.truncate(IMAGE_SIZE)
        made = subprocess.run(["mkfs.xfs", "-q", "-m", "reflink=1", image],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if made.returncode != 0:
            self.skipTest("mkfs.xfs -m reflink=1 failed: %s" % made.stdout.decode(errors="replace"))
        point = os.path.join(self.work, "xfs")
        os.mkdir(point)
        mounted = subprocess.run(["mount", "-o", "loop", image, point],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if mounted.returncode != 0:
            self.skipTest("the loop XFS cannot be mounted: %s" % mounted.stdout.decode(errors="replace"))
        self.addCleanup(unmount, point)
        self.folder = os.path.join(point, "prog")
        os.mkdir(self.folder)
        shutil.copy2(os.path.join(self.work, "prog", "tovren-setup"), self.folder)

    def test_the_installed_driver_shares_the_sources_blocks(self):
        data = bytearray(make_driver(b"A large driver"))
        data += bytes(range(256)) * ((SIZE - len(data)) // 256 + 1)
        source = self.add_driver("LARGE.COM", None, mtime=1000000001, data=bytes(data[:SIZE]))
        self.add_driver("SMALL.COM", b"Small driver")   # listed after "A large driver"
        with open(self.path("TOVREN.COM"), "wb") as f:
            f.write(b"the old driver")
        subprocess.run(["sync"], check=True)
        term = self.terminal()
        self.start(term)
        term.wait_for("A large driver")
        term.send("Enter")
        self.assertEqual(self.status(), 1)
        self.assertEqual(self.stdout(), b"")
        self.assertEqual(self.read("TOVREN.COM"), self.read("LARGE.COM"))
        self.assertEqual(int(os.stat(self.path("TOVREN.COM")).st_mtime) // 2, 1000000001 // 2)
        self.assertEqual([n for n in os.listdir(self.folder) if n.startswith("TOVREN.$")], [])
        subprocess.run(["sync"], check=True)
        self.assertGreater(shared_extents(self.path("TOVREN.COM")), 0,
                           "the installed driver shares no block")
        self.assertGreater(shared_extents(source), 0)


if __name__ == "__main__":
    unittest.main()
