"""File systems made for one test: an ext4 image on a loop device (owners,
extended attributes, access lists, chattr flags) and a FAT image through
FUSE (fusefat).  Each helper mounts its file system under the test's
folder, unmounts it when the test ends, and skips the test with the reason
when it cannot be had here."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import needs  # noqa: E402


def _run(*command):
    return subprocess.run(list(command), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=60)


def _unmount(command, mount_point):
    # A program still holding a file there keeps the mount busy for a
    # moment; a lazy unmount lets the cleanup of the folder go on.
    if _run(*command, mount_point).returncode != 0:
        _run("umount", "-l", mount_point)


def ext4(test, name="ext4", size_mb=16):
    """An empty ext4 file system mounted at `name` in the test's folder
    through a loop device; its mount point."""
    if os.geteuid() != 0:
        needs.capability("root, to mount an ext4 image through a loop device")
    needs.tool("mkfs.ext4", "e2fsprogs")
    image = os.path.join(test.work, name + ".img")
    mount_point = os.path.join(test.work, name)
    os.mkdir(mount_point)
    with open(image, "wb") as f:
        f.truncate(size_mb * 1024 * 1024)
    made = _run("mkfs.ext4", "-q", "-F", image)
    if made.returncode != 0:
        needs.capability("an ext4 image (mkfs.ext4 failed: %s)" % made.stdout.decode(errors="replace"))
    mounted = _run("mount", "-o", "loop", image, mount_point)
    if mounted.returncode != 0:
        needs.capability("a loop mount of an ext4 image: " + mounted.stdout.decode(errors="replace"))
    test.addCleanup(_unmount, ["umount"], mount_point)
    os.chmod(mount_point, 0o755)
    return mount_point


def fuse_fat(test, name="fat", size_mb=8):
    """An empty FAT file system mounted read-write at `name` in the test's
    folder by fusefat; its mount point."""
    if not os.path.exists("/dev/fuse"):
        needs.capability("/dev/fuse, to mount a FUSE file system")
    for tool, package in (("fusefat", "fusefat"), ("mkfs.fat", "dosfstools"), ("fusermount", "fuse")):
        needs.tool(tool, package)
    image = os.path.join(test.work, name + ".img")
    mount_point = os.path.join(test.work, name)
    os.mkdir(mount_point)
    with open(image, "wb") as f:
        f.truncate(size_mb * 1024 * 1024)
    made = _run("mkfs.fat", image)
    if made.returncode != 0:
        needs.capability("a FAT image (mkfs.fat failed: %s)" % made.stdout.decode(errors="replace"))
    mounted = _run("fusefat", "-o", "rw+", image, mount_point)
    if mounted.returncode != 0 or not os.path.ismount(mount_point):
        needs.capability("a fusefat mount: " + mounted.stdout.decode(errors="replace"))
    test.addCleanup(_unmount, ["fusermount", "-u"], mount_point)
    return mount_point
