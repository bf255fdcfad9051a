"""The power-cut sweep of SETUP.EXE on FreeDOS: the tests' FreeDOS machine
(tests/freedos) with a FAT16 hard disk C: through qemu's blklogwrites, on
which SETUP.EXE replaces (or makes) C:\\SOUND\\TOVREN.COM with keys from a
file; then every prefix of the log, every write cut into 4 KiB pieces, and
subsets of the writes as a disk with its write cache on may keep them (DOS
never flushes a disk's cache, so the whole run is one epoch), each read
back with mtools and checked with fsck.fat.

DOS writes no marks: a state is told by what it holds, and the states of
the log's prefixes, in order, show when the power went."""

import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "dos"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import dosbox  # noqa: E402  (the built SETUP.EXE)
import floppies  # noqa: E402
import machines  # noqa: E402
import sweep  # noqa: E402
import writelog  # noqa: E402

SECTOR = 512
FIRST = 63                  # the partition's first sector
DISK_SIZE = 32 * 1024 * 1024

# Not a driver (no signature): only NEW.COM is listed, so Enter takes it.
OLD = b"OLD DRIVER " + sweep.OLD[11:]


def _mbr(sectors):
    """A master boot record with one FAT16 (LBA) partition over the disk."""
    def chs(lba):
        cylinder, rest = divmod(lba, 16 * 63)
        head, sector = divmod(rest, 63)
        return bytes([head, ((cylinder >> 2) & 0xC0) | (sector + 1), cylinder & 0xFF])
    entry = bytes([0x80]) + chs(FIRST) + bytes([0x0E]) + chs(min(sectors - 1, 1023 * 16 * 63)) + \
        struct.pack("<II", FIRST, sectors - FIRST)
    return bytes(446) + entry + bytes(48) + b"\x55\xaa"


def _mtools(*args, check=True):
    done = subprocess.run(list(args), env=floppies.MTOOLS_ENV, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if check and done.returncode != 0:
        raise AssertionError("%s: %s" % (" ".join(args), done.stderr.decode(errors="replace")))
    return done


def make_disk(path, replace):
    """The hard disk: SETUP.EXE, NEW.COM (dated) and, for a replace, the
    old TOVREN.COM, in C:\\SOUND."""
    with open(path, "wb") as f:
        f.truncate(DISK_SIZE)
    sectors = DISK_SIZE // SECTOR
    made = subprocess.run(["mkfs.fat", "-F", "16", "--offset", str(FIRST), "-h", str(FIRST), path,
                           str((sectors - FIRST) * SECTOR // 1024)],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if made.returncode != 0:
        raise AssertionError("mkfs.fat: " + made.stdout.decode(errors="replace"))
    with open(path, "r+b") as f:
        f.write(_mbr(sectors))
    image = "%s@@%d" % (path, FIRST * SECTOR)
    _mtools("mmd", "-i", image, "::/SOUND")
    with open(dosbox.SETUP_EXE, "rb") as f:
        setup = f.read()
    files = [("SETUP.EXE", setup, sweep.SOURCE_DATE), ("NEW.COM", sweep.NEW, sweep.NEW_DATE)]
    if replace:
        files.append(("TOVREN.COM", OLD, sweep.OLD_DATE))
    stage = tempfile.mkdtemp()
    try:
        for name, data, date in files:
            local = os.path.join(stage, name)
            with open(local, "wb") as f:
                f.write(data)
            os.utime(local, (date, date))
            _mtools("mcopy", "-m", "-i", image, local, "::/SOUND/" + name)
    finally:
        subprocess.run(["rm", "-rf", stage])


def run_setup(work, replace):
    """Boots FreeDOS, runs SETUP.EXE on C: through blklogwrites; the disk's
    path (its log beside it) and the errorlevel."""
    disk = os.path.join(work, "dos-%s.img" % ("replace" if replace else "new"))
    make_disk(disk, replace)
    with open(disk, "rb") as f:
        pristine = f.read()
    with open(disk + ".pristine", "wb") as f:
        f.write(pristine)
    log = disk + ".log"
    open(log, "wb").close()
    machine = machines.FreeDOS()
    try:
        machine.a.put("KEYS.BIN", b"\r")
        machine.start(["C:\\SOUND\\SETUP.EXE < A:\\KEYS.BIN > A:\\OUT.TXT"], devices=[
            "-blockdev", "driver=file,filename=%s,node-name=hd" % disk,
            "-blockdev", "driver=file,filename=%s,node-name=hdlog" % log,
            "-blockdev", "driver=blklogwrites,file=hd,log=hdlog,node-name=hdw,log-sector-size=512",
            "-device", "ide-hd,drive=hdw,bus=ide.0,unit=0"])
        level = machine.finish(timeout=120)
        out = machine.a.read("OUT.TXT")
    finally:
        machine.cleanup()
    return disk, level, out


def recover(image, work):
    """What the state holds: {"files": {name: (bytes, mtime)} of C:\\SOUND
    or None, "checker": (status, text)}."""
    at = "%s@@%d" % (image, FIRST * SECTOR)
    listing = _mtools("mdir", "-b", "-a", "-i", at, "::/SOUND", check=False)
    result = {"mounted": listing.returncode == 0, "files": None, "checker": None, "again": None}
    if not result["mounted"]:
        return result
    files = {}
    for line in listing.stdout.decode(errors="replace").splitlines():
        name = line.strip().rsplit("/", 1)[-1]
        if not name or name in (".", ".."):
            continue
        local = os.path.join(work, "file-%d" % os.getpid())
        got = _mtools("mcopy", "-n", "-m", "-i", at, "::/SOUND/" + name, local, check=False)
        if got.returncode != 0:
            files[name] = (None, None)
            continue
        with open(local, "rb") as f:
            files[name] = (f.read(), int(os.stat(local).st_mtime))
        os.unlink(local)
    result["files"] = files
    partition = image + ".part"
    with open(image, "rb") as f, open(partition, "wb") as out:
        f.seek(FIRST * SECTOR)
        out.write(f.read())
    checked = subprocess.run(["fsck.fat", "-n", partition], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    os.unlink(partition)
    result["checker"] = (checked.returncode, checked.stdout.decode(errors="replace"))
    return result


def require():
    """Skips without the FreeDOS machine; SETUP.EXE must have been built."""
    machines.require_freedos()
    if not os.path.exists(dosbox.SETUP_EXE):
        raise AssertionError("%s is not built" % dosbox.SETUP_EXE)


def SETUP_BYTES():
    with open(dosbox.SETUP_EXE, "rb") as f:
        return f.read()


def classify(recovered, replace):
    return sweep.classify(recovered, replace, old=OLD,
                          sources={"NEW.COM": (sweep.NEW, sweep.NEW_DATE),
                                   "SETUP.EXE": (SETUP_BYTES(), sweep.SOURCE_DATE)})


def _recover_one(job):
    pristine_path, states_path, index, replace, work = job
    import pickle
    with open(states_path, "rb") as f:
        writes = pickle.load(f)[index]
    image = os.path.join(work, "dos-state-%d.img" % os.getpid())
    with open(pristine_path, "rb") as f:
        pristine = f.read()
    with open(image, "wb") as f:
        f.write(pristine)
        for w in writes:
            f.seek(w.offset)
            f.write(w.data)
    try:
        return classify(recover(image, work), replace)
    finally:
        os.unlink(image)


def states_of(writes):
    found = [(s, "prefix") for s in writelog.prefixes(writes)]
    cut = writelog.pieces(writes)
    found += [(writelog.State(cut[:n], "piece prefix", n), "piece prefix") for n in range(1, len(cut) + 1)]
    found += [(s, "write cache") for s in writelog.subsets(writes, sweep.SUBSETS_FOR_DOS, sweep.SEED)]
    return found


class DosDisk:
    """One FreeDOS run's disk and, after the sweep, its states: each
    (state, model, class, notes), the model being "prefix", "piece prefix"
    or "write cache"."""

    def __init__(self, replace):
        self.replace = replace
        self.name = "replace" if replace else "new"
        self.results = []


def sweep_dos(work, pool, replace):
    """Runs SETUP.EXE once and submits its states to `pool`; the DosDisk and
    a function that waits for its results."""
    import pickle
    disk = DosDisk(replace)
    path, disk.level, disk.out = run_setup(work, replace)
    entries = writelog.read(path + ".log", default_sector=SECTOR)
    disk.entries = len(entries)
    disk.flushes = sum(1 for w in entries if w.flush)
    seen = set()
    disk.states = []
    # Each state once, under the first model that makes it (DOS writes a
    # sector at a time, so the 4 KiB pieces are the prefixes).
    disk.largest_write = max(len(w.data) for w in entries)
    for state, model in states_of(entries):
        if state.digest not in seen:
            seen.add(state.digest)
            disk.states.append((state, model))
    with open(path + ".states", "wb") as f:
        pickle.dump([s.writes for s, _ in disk.states], f)
    futures = [pool.submit(_recover_one, (path + ".pristine", path + ".states", index, replace, work))
               for index in range(len(disk.states))]

    def finish():
        for (state, model), future in zip(disk.states, futures):
            kind, notes = future.result()
            disk.results.append((state, model, kind, notes))
        return disk
    return finish
