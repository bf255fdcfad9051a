"""File systems made for one test: an ext4 image on a loop device (owners,
extended attributes, access lists, chattr flags) and a FAT image through
FUSE (fusefat).  Each helper mounts its file system under the test's
folder, unmounts it when the test ends, and skips the test with the reason
when it cannot be had here."""

import os
import shutil
import subprocess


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
        test.skipTest("mounting an ext4 image through a loop device needs root")
    if shutil.which("mkfs.ext4") is None:
        test.skipTest("mkfs.ext4 (e2fsprogs) is not installed")
    image = os.path.join(test.work, name + ".img")
    mount_point = os.path.join(test.work, name)
    os.mkdir(mount_point)
    with open(image, "wb") as f:
        f.truncate(size_mb * 1024 * 1024)
    made = _run("mkfs.ext4", "-q", "-F", image)
    if made.returncode != 0:
        test.skipTest("mkfs.ext4 failed: " + made.stdout.decode(errors="replace"))
    mounted = _run("mount", "-o", "loop", image, mount_point)
    if mounted.returncode != 0:
        test.skipTest("no loop mount of an ext4 image here: " + mounted.stdout.decode(errors="replace"))
    test.addCleanup(_unmount, ["umount"], mount_point)
    os.chmod(mount_point, 0o755)
    return mount_point


def fuse_fat(test, name="fat", size_mb=8):
    """An empty FAT file system mounted read-write at `name` in the test's
    folder by fusefat; its mount point."""
    if not os.path.exists("/dev/fuse"):
        test.skipTest("/dev/fuse does not exist: no FUSE file system can be mounted")
    for tool, package in (("fusefat", "fusefat"), ("mkfs.fat", "dosfstools"), ("fusermount", "fuse")):
        if shutil.which(tool) is None:
            test.skipTest("%s (Debian package %s) is not installed" % (tool, package))
    image = os.path.join(test.work, name + ".img")
    mount_point = os.path.join(test.work, name)
    os.mkdir(mount_point)
    with open(image, "wb") as f:
        f.truncate(size_mb * 1024 * 1024)
    made = _run("mkfs.fat", image)
    if made.returncode != 0:
        test.skipTest("mkfs.fat failed: " + made.stdout.decode(errors="replace"))
    mounted = _run("fusefat", "-o", "rw+", image, mount_point)
    if mounted.returncode != 0 or not os.path.ismount(mount_point):
        test.skipTest("fusefat cannot mount here: " + mounted.stdout.decode(errors="replace"))
    test.addCleanup(_unmount, ["fusermount", "-u"], mount_point)
    return mount_point
