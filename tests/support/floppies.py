"""1.44 MB FAT floppy images, made with mkfs.fat and filled and read with
mtools, for the FreeDOS machine (machines.py).  Names are DOS paths without
the drive ("SOUND\\MID.COM")."""

import os
import shutil
import subprocess
import tempfile

MTOOLS_ENV = dict(os.environ, TZ="UTC", MTOOLS_TWENTY_FOUR_HOUR_CLOCK="1",
                  MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="1")


def mtool(*args, check=True):
    result = subprocess.run(list(args), env=MTOOLS_ENV, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if check and result.returncode != 0:
        raise AssertionError("%s failed: %s" % (" ".join(args), result.stderr.decode()))
    return result


def dos_path(name):
    return "::/" + name.replace("\\", "/").lstrip("/")


class Floppy:
    """A 1.44 MB FAT image: a fresh one, or a copy of `source`."""

    def __init__(self, path, source=None):
        self.path = path
        if source is None:
            subprocess.run(["mkfs.fat", "-C", path, "1440"], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        else:
            shutil.copyfile(source, path)
            os.chmod(path, 0o644)

    def mkdir(self, name):
        mtool("mmd", "-i", self.path, dos_path(name))

    def put(self, name, data, mtime=None, attributes=""):
        """Writes a file; `mtime` (seconds since the epoch, UTC) becomes its
        DOS date and time, `attributes` is any of "rhs"."""
        with tempfile.NamedTemporaryFile(delete=False) as f:
            f.write(data)
            local = f.name
        try:
            if mtime is not None:
                os.utime(local, (mtime, mtime))
            mtool("mcopy", "-o", "-m", "-i", self.path, local, dos_path(name))
        finally:
            os.unlink(local)
        if attributes:
            mtool("mattrib", "-i", self.path, *["+" + a for a in attributes], dos_path(name))

    def read(self, name):
        result = mtool("mcopy", "-n", "-i", self.path, dos_path(name), "-", check=False)
        if result.returncode != 0:
            return None
        return result.stdout

    def exists(self, name):
        return mtool("mdir", "-a", "-i", self.path, dos_path(name), check=False).returncode == 0

    def names(self, directory=""):
        """The 8.3 names in a directory, hidden and system files included."""
        listing = mtool("mdir", "-a", "-i", self.path, dos_path(directory)).stdout.decode("ascii")
        names = []
        for line in listing.splitlines():
            parts = line.split()
            if len(parts) >= 4 and line[:1] not in (" ", "") and parts[0] not in (".", ".."):
                if parts[1] == "<DIR>":
                    names.append(parts[0])
                elif len(line) > 9 and line[9:12].strip():
                    names.append("%s.%s" % (line[:8].strip(), line[9:12].strip()))
                else:
                    names.append(line[:8].strip())
        return names

    def listing(self, name):
        """mdir's line for a file: "NAME EXT size YYYY-MM-DD HH:MM"."""
        for line in mtool("mdir", "-a", "-i", self.path, dos_path(name)).stdout.decode().splitlines():
            if line[:8].strip() and line[:1] != " ":
                base, _, ext = name.split("\\")[-1].partition(".")
                if line[:8].strip() == base and line[9:12].strip() == ext:
                    return " ".join(line.split())
        raise AssertionError("mdir shows no " + name)

    def attributes(self, name):
        """The attribute letters mattrib shows ("A", "R", "H", "S")."""
        line = mtool("mattrib", "-i", self.path, dos_path(name)).stdout.decode()
        return set(line.split("::")[0].replace(" ", ""))
