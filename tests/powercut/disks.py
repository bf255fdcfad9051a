"""The data disks of the power-cut sweeps, on the host: each file system
made and filled here, and each crash state rebuilt, recovered by the
host's own driver for it (a loop device and a read-only mount, which
replays a journal or log; then the file system's read-only checker) and
looked at.

The host must be root with loop devices.  Where its kernel has no driver
for a file system (FAT on some machines), mtools reads the state instead,
and the second install over it is left out."""

import fcntl
import functools
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
import needs  # noqa: E402

from guest import MARK_SPACE  # noqa: E402

MiB = 1024 * 1024


class Kind:
    """A file system of the sweep: how it is made, mounted in the guest,
    recovered and checked on the host."""

    def __init__(self, name, fs, size, make, guest_options="rw", host_options="", check=None,
                 repair=None, subsets=8):
        self.name, self.fs, self.size, self.make = name, fs, size, make
        # What mends the file system before the next install, as a boot's
        # check would (a journal needs none: the mount replays it).
        self.repair = repair
        # Subsets per flush epoch.
        self.subsets = subsets
        self.guest_options = guest_options
        # Every state of a disk has the file system's identity: XFS is told
        # to mount one beside another (nouuid); btrfs states are mounted one
        # at a time (see recover).
        self.host_options = host_options
        self.check = check

    @property
    def fat(self):
        return self.fs == "vfat"


# mkfs.xfs makes no file system below 300 MB unless it is told that this is
# a test machine, which it is; the small log keeps the images small.
_XFS_TEST = {"TEST_DIR": "1", "TEST_DEV": "1", "QA_CHECK_FS": "1"}

KINDS = {k.name: k for k in [
    Kind("ext4", "ext4", 16 * MiB, ["mkfs.ext4", "-q", "-F", "{image}", "{kib}"],
         check=["fsck.ext4", "-fn", "{image}"]),
    Kind("ext4-writeback", "ext4", 16 * MiB, ["mkfs.ext4", "-q", "-F", "{image}", "{kib}"],
         guest_options="rw,data=writeback", check=["fsck.ext4", "-fn", "{image}"]),
    Kind("xfs", "xfs", 32 * MiB, ["mkfs.xfs", "-q", "-f", "-d", "size={bytes}", "{image}"],
         host_options=",nouuid", check=["xfs_repair", "-n", "{image}"]),
    Kind("btrfs", "btrfs", 128 * MiB, ["mkfs.btrfs", "-q", "-f", "-b", "{bytes}", "{image}"],
         check=["btrfs", "check", "--readonly", "{image}"]),
    # FAT keeps local times: UTC, as in the guest, whose kernel has no
    # time zone set, and in mtools (below).
    # More subsets on FAT: its rename is several writes, which a disk
    # may reorder.
    Kind("fat16", "vfat", 32 * MiB, ["mkfs.fat", "-F", "16", "{image}", "{kib}"],
         host_options=",tz=UTC", check=["fsck.fat", "-n", "{image}"],
         repair=["fsck.fat", "-a", "{image}"], subsets=40),
    Kind("fat32", "vfat", 48 * MiB, ["mkfs.fat", "-F", "32", "{image}", "{kib}"],
         host_options=",tz=UTC", check=["fsck.fat", "-n", "{image}"],
         repair=["fsck.fat", "-a", "{image}"], subsets=40),
]}

TOOLS = {"mkfs.ext4": "e2fsprogs", "fsck.ext4": "e2fsprogs", "mkfs.xfs": "xfsprogs",
         "xfs_repair": "xfsprogs", "mkfs.btrfs": "btrfs-progs", "btrfs": "btrfs-progs",
         "mkfs.fat": "dosfstools", "fsck.fat": "dosfstools", "mcopy": "mtools", "mdir": "mtools",
         "mmd": "mtools", "losetup": "mount", "mount": "mount", "fusefat": "fusefat",
         "fusermount": "fuse"}


_MTOOLS = {"TZ": "UTC", "MTOOLS_SKIP_CHECK": "1"}


def _run(command, env=None, timeout=120):
    return subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=timeout,
                          env=dict(os.environ, **env) if env else None)


def host_needs():
    """Skips unless the host can take the sweep: root, loop devices, the tools."""
    if os.geteuid() != 0:
        needs.capability("root, to mount crash states through loop devices")
    if not os.path.exists("/dev/loop-control") and not os.path.exists("/dev/loop0"):
        needs.capability("loop devices (/dev/loop-control)")
    for tool, package in sorted(TOOLS.items()):
        needs.tool(tool, package)
    free = _run(["losetup", "-f"])
    if free.returncode != 0:
        needs.capability("a free loop device: " + free.stdout.decode(errors="replace").strip())


@functools.lru_cache(maxsize=None)
def host_mounts(fs):
    """Whether the host's kernel has a driver for `fs` (loaded or loadable)."""
    with open("/proc/filesystems") as f:
        if any(line.split()[-1] == fs for line in f if line.strip()):
            return True
    if shutil.which("modprobe") and _run(["modprobe", "-q", fs]).returncode == 0:
        with open("/proc/filesystems") as f:
            return any(line.split()[-1] == fs for line in f if line.strip())
    return False


class LoopMount:
    """The image mounted at `point` through a loop device of its own."""

    def __init__(self, image, fs, point, options):
        self.point = point
        self.fs = fs
        self.device = None
        attached = _run(["losetup", "-f", "--show", image])
        if attached.returncode != 0:
            raise OSError("losetup: " + attached.stdout.decode(errors="replace"))
        self.device = attached.stdout.decode().strip()
        mounted = _run(["mount", "-t", fs, "-o", options, self.device, point])
        self.ok = mounted.returncode == 0
        self.reason = mounted.stdout.decode(errors="replace").strip()
        if not self.ok:
            self.close()

    def close(self):
        if self.ok:
            if _run(["umount", self.point]).returncode != 0:
                _run(["umount", "-l", self.point])
            self.ok = False
        if self.device:
            if self.fs == "btrfs":
                # btrfs remembers the device under the file system's
                # identity, which the next state shares.
                _run(["btrfs", "device", "scan", "--forget", self.device])
            _run(["losetup", "-d", self.device])
            self.device = None


def make(kind, image, files, work):
    """Makes `kind` on `image` (a disk MARK_SPACE larger than the file
    system) holding `files`: {path: (bytes, mtime)}, paths with '/'."""
    with open(image, "wb") as f:
        f.truncate(kind.size + MARK_SPACE)
    words = {"image": image, "kib": str(kind.size // 1024), "bytes": str(kind.size)}
    made = _run([w.format(**words) for w in kind.make], env=_XFS_TEST if kind.fs == "xfs" else None)
    if made.returncode != 0:
        raise AssertionError("%s: %s" % (kind.make[0], made.stdout.decode(errors="replace")))
    if kind.fat:
        # mtools needs no driver in the kernel, and keeps the dates (-m).
        stage = tempfile.mkdtemp(dir=work)
        for path, (data, mtime) in sorted(files.items()):
            folder = os.path.dirname(path)
            if folder and _run(["mdir", "-i", image, "::" + folder], env=_MTOOLS).returncode != 0:
                _run(["mmd", "-i", image, "::" + folder], env=_MTOOLS)
            local = os.path.join(stage, os.path.basename(path))
            with open(local, "wb") as f:
                f.write(data)
            os.utime(local, (mtime, mtime))
            copied = _run(["mcopy", "-m", "-i", image, local, "::" + path], env=_MTOOLS)
            if copied.returncode != 0:
                raise AssertionError("mcopy: " + copied.stdout.decode(errors="replace"))
        shutil.rmtree(stage)
        return
    point = tempfile.mkdtemp(dir=work)
    mount = LoopMount(image, kind.fs, point, "rw")
    if not mount.ok:
        raise AssertionError("mounting the new %s: %s" % (kind.name, mount.reason))
    try:
        for path, (data, mtime) in sorted(files.items()):
            target = os.path.join(point, path)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(data)
            os.utime(target, (mtime, mtime))
    finally:
        mount.close()
        os.rmdir(point)


def data_blocks(image, block=4096):
    """The image's blocks that hold anything but zeros: {offset: bytes}."""
    blocks = {}
    zero = bytes(block)
    with open(image, "rb") as f:
        offset = 0
        while True:
            chunk = f.read(block)
            if not chunk:
                break
            if chunk != zero[:len(chunk)]:
                blocks[offset] = chunk
            offset += len(chunk)
    return blocks


def write_state(path, size, pristine, writes):
    """The crash state: the pristine blocks, then the writes, in order."""
    with open(path, "wb") as f:
        f.truncate(size)
        for offset, data in pristine.items():
            f.seek(offset)
            f.write(data)
        for w in writes:
            f.seek(w.offset)
            f.write(w.data)


def _read_fat(image, folder):
    """{name: (bytes, mtime)} of `folder` in a FAT image, read with mtools."""
    listing = _run(["mdir", "-b", "-i", image, "::" + folder], env=_MTOOLS)
    if listing.returncode != 0:
        return None
    found = {}
    stage = tempfile.mkdtemp()
    try:
        for line in listing.stdout.decode(errors="replace").splitlines():
            name = line.strip().rsplit("/", 1)[-1]
            if not name or name.endswith("/") or name in (".", ".."):
                continue
            local = os.path.join(stage, "f")
            got = _run(["mcopy", "-n", "-m", "-i", image, "::%s/%s" % (folder, name), local], env=_MTOOLS)
            if got.returncode != 0:
                found[name] = (None, None)
                continue
            with open(local, "rb") as f:
                found[name] = (f.read(), int(os.stat(local).st_mtime))
            os.unlink(local)
    finally:
        shutil.rmtree(stage)
    return found


def _read_folder(folder):
    found = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        try:
            with open(path, "rb") as f:
                found[name] = (f.read(), int(os.stat(path).st_mtime))
        except OSError:
            found[name] = (None, None)
    return found


def _fuse_install(image, point, folder, second_install):
    """The second install over a FAT state through fusefat, for a host
    whose kernel has no FAT driver."""
    mounted = _run(["fusefat", "-o", "rw+", image, point])
    if mounted.returncode != 0 or not os.path.ismount(point):
        return ("not mounted read-write", "fusefat: " + mounted.stdout.decode(errors="replace").strip())
    try:
        return second_install(os.path.join(point, folder))
    finally:
        if _run(["fusermount", "-u", point]).returncode != 0:
            _run(["fusermount", "-u", "-z", point])


def recover(kind, image, folder, work, second_install=None):
    """Recovers the crash state in `image`: {"mounted": bool, "reason",
    "files": {name: (bytes, mtime)} of `folder`, "checker": (status,
    text), "again": result of second_install(folder path) or None}."""
    lock = None
    if kind.fs == "btrfs":
        # btrfs knows a file system by its identity, which every state of a
        # disk shares: two mounted at once would be taken for one.
        lock = open(os.path.join(work, "btrfs.lock"), "w")
        fcntl.flock(lock, fcntl.LOCK_EX)
    try:
        return _recover(kind, image, folder, work, second_install)
    finally:
        if lock is not None:
            lock.close()


def _recover(kind, image, folder, work, second_install):
    result = {"mounted": False, "reason": "", "files": None, "checker": None, "again": None}
    point = tempfile.mkdtemp(dir=work)
    kernel_fat = not kind.fat or host_mounts("vfat")
    try:
        if not kernel_fat:
            result["files"] = _read_fat(image, folder)
            result["mounted"] = result["files"] is not None
        else:
            mount = LoopMount(image, kind.fs, point, "ro" + kind.host_options)
            result["reason"] = mount.reason
            if mount.ok:
                result["mounted"] = True
                try:
                    inside = os.path.join(point, folder)
                    result["files"] = _read_folder(inside) if os.path.isdir(inside) else {}
                finally:
                    mount.close()
        if not result["mounted"]:
            return result
        words = {"image": image}
        checked = _run([w.format(**words) for w in kind.check])
        result["checker"] = (checked.returncode, checked.stdout.decode(errors="replace"))
        if second_install is None:
            return result
        if kind.repair is not None:
            mended = _run([w.format(**words) for w in kind.repair])
            result["repair"] = (mended.returncode, mended.stdout.decode(errors="replace"))
        if not kernel_fat:
            result["again"] = _fuse_install(image, point, folder, second_install)
            return result
        mount = LoopMount(image, kind.fs, point, "rw" + kind.host_options)
        if mount.ok:
            try:
                result["again"] = second_install(os.path.join(point, folder))
            finally:
                mount.close()
        else:
            result["again"] = ("not mounted read-write", mount.reason)
    finally:
        os.rmdir(point)
    return result
