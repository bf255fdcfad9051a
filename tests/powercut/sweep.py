#!/usr/bin/env python3
"""The power-cut sweep: installs in a guest whose disks log every write,
then every crash state those logs allow, rebuilt, recovered on the host and
classified.

  sweep.py [--build DIR] [--kinds ext4,xfs,...] [--jobs N] [--dos]
      prints the tables of classes (as root, with loop devices; --dos adds
      SETUP.EXE on FreeDOS)

Per file system, one guest boot installs on four disks at once (a new
TOVREN.COM and a replaced one, each with the disk unmounted after Setup
returned or left as it was when the power went) and, on ext4 and FAT16, a
fifth disk on which the negative control overwrites TOVREN.COM in place.

The classes of a state: "old" (what the folder held before: the old driver,
or no TOVREN.COM for a new install), "new" (the new driver, byte for byte),
"missing" (no TOVREN.COM where there was one), "torn" (a TOVREN.COM that is
neither), "unmountable".  Each state is also told by when the power went:
before Setup started, during its run, or after it returned.
"""

import argparse
import concurrent.futures
import multiprocessing
import os
import random
import subprocess
import sys
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

import disks  # noqa: E402
import guest  # noqa: E402
import writelog  # noqa: E402
import mkdrivers  # noqa: E402

FOLDER = "sound"
NEW_DATE = 1000000000      # 2001-09-09, an even second, as FAT keeps it
OLD_DATE = 946684800       # 2000-01-01
SOURCE_DATE = 1100000000


def _driver(description, size, seed):
    head = mkdrivers.make_driver(description)
    filler = random.Random(seed)
    return head + bytes(filler.getrandbits(8) for _ in range(size - len(head)))


# Large enough to take several blocks and clusters, so that a torn file shows.
NEW = _driver("The new driver", 45000, 1)
OLD = _driver("The old driver", 30000, 2)
OTHER = _driver("Another driver", 20000, 3)

# The disks of one boot: (name, what the folder holds, the guest's step).
SCENARIOS = [
    ("new, unmounted", False, "install-umount"),
    ("new, cut", False, "install-cut"),
    ("replace, unmounted", True, "install-umount"),
    ("replace, cut", True, "install-cut"),
]
CONTROL = ("control: overwritten in place", True, "control-cut")
CONTROL_KINDS = ("ext4", "fat16")

SUBSETS_PER_EPOCH = 8   # (40 on FAT: disks.KINDS)
SUBSETS_FOR_DOS = 32
SEED = 30


def files_for(replace):
    files = {FOLDER + "/NEW.COM": (NEW, NEW_DATE), FOLDER + "/OTHER.COM": (OTHER, SOURCE_DATE)}
    if replace:
        files[FOLDER + "/TOVREN.COM"] = (OLD, OLD_DATE)
    return files


def classify(recovered, replace, old=OLD, sources=None):
    """The state's class, and what else it shows: (class, notes).
    `sources` are the files that must be as they were ({name: (bytes,
    date)}; NEW.COM and OTHER.COM unless given)."""
    if sources is None:
        sources = {"NEW.COM": (NEW, NEW_DATE), "OTHER.COM": (OTHER, SOURCE_DATE)}
    if not recovered["mounted"]:
        return "unmountable", {}
    files = recovered["files"] or {}
    notes = {}
    installed = files.get("TOVREN.COM")
    if installed is None:
        kind = "missing" if replace else "old"
    elif installed[0] == NEW:
        kind = "new"
        notes["dated"] = installed[1] == NEW_DATE
    elif replace and installed[0] == old:
        kind = "old"
    else:
        kind = "torn"
        notes["torn size"] = None if installed[0] is None else len(installed[0])
    leftovers = {}
    for name, (data, _) in files.items():
        if name.upper().startswith("TOVREN.$"):
            leftovers[name] = ("whole new" if data == NEW else "empty" if data == b""
                               else "part of the new" if data is not None and NEW.startswith(data)
                               else "other bytes")
    notes["leftovers"] = leftovers
    notes["sources untouched"] = all(files.get(name) == kept for name, kept in sources.items())
    strays = sorted(set(files) - {"TOVREN.COM"} - set(sources) - set(leftovers))
    if strays:
        notes["strays"] = strays
    notes["checker"] = checker_verdict(recovered["checker"])
    if recovered["again"] is not None:
        notes["again"] = recovered["again"]
    return kind, notes


# What fsck.fat says of every FAT that Linux had mounted when the power
# went: the boot sector's dirty bit, which is no damage.
_FAT_ROUTINE = ("fsck.fat ", "Dirty bit is set", " Automatically removing dirty bit",
                "Leaving filesystem unchanged", "There are differences between boot sector and its backup",
                "This is mostly harmless", "  Offset", "  ", "1) Copy original", "2) Copy backup",
                "3) No action", "4) No action", "[123?q]", "Not automatically fixing this.")


def checker_verdict(checker):
    """"clean", or the checker's first complaint."""
    if checker is None:
        return None
    status, text = checker
    if status == 0:
        return "clean"
    lines = text.splitlines()
    for n, line in enumerate(lines):
        if line.strip() and not line.startswith(_FAT_ROUTINE) and not line.split(":")[0].endswith(".img"):
            following = lines[n + 1].strip() if n + 1 < len(lines) and lines[n + 1].startswith("  ") else ""
            return (line.strip() + " " + following).strip()
    return "dirty bit only"


def install_again(folder, program):
    """The next install over a recovered state: ("installed", "") or what
    went wrong."""
    done = subprocess.run([program, "--install", "NEW.COM", "--dir", folder],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=60)
    path = os.path.join(folder, "TOVREN.COM")
    try:
        with open(path, "rb") as f:
            data = f.read()
        date = int(os.stat(path).st_mtime)
        # The source's date as the same driver shows it (fusefat reads FAT
        # dates a month off, both ways).
        source_date = int(os.stat(os.path.join(folder, "NEW.COM")).st_mtime)
    except OSError as error:
        return ("no TOVREN.COM", str(error))
    if done.returncode != 0 or data != NEW or date != source_date:
        return ("failed", "status %d, %s, date %s: %s" % (
            done.returncode, "new bytes" if data == NEW else "other bytes", date,
            done.stderr.decode(errors="replace").strip()))
    return ("installed", "")


def _recover_one(job):
    kind_name, pristine_path, size, writes_path, index, replace, program, work = job
    kind = disks.KINDS[kind_name]
    import pickle
    with open(pristine_path, "rb") as f:
        pristine = pickle.load(f)
    with open(writes_path, "rb") as f:
        writes = pickle.load(f)[index]
    image = os.path.join(work, "state-%d-%d.img" % (os.getpid(), threading.get_ident()))
    disks.write_state(image, size, pristine, writes)
    try:
        again = (lambda folder: install_again(folder, program)) if program else None
        recovered = disks.recover(kind, image, FOLDER, work, again)
    finally:
        os.unlink(image)
    return classify(recovered, replace)


class Disk:
    """One data disk of a boot: its scenario, images and, after the boot,
    its crash states and their classes."""

    def __init__(self, kind, scenario, work, index):
        self.kind = kind
        self.name, self.replace, self.step = scenario
        self.image = os.path.join(work, "%s-%d.img" % (kind.name, index))
        self.pristine = self.image + ".pristine"
        self.results = []   # (state, phase, class, notes)
        self.console = ""

    def phase(self, position, marks):
        """When a state's power cut came, from the count of log entries it
        holds and the entries that wrote the marks."""
        before = dict((text, at) for at, text in marks)
        if position <= before.get("before", -1):
            return "before"
        if position <= before.get("after", 1 << 60):
            return "during"
        return "after"


def states_of(writes, marks, per_epoch=SUBSETS_PER_EPOCH):
    """Every state of the log, each with the log position it stands for:
    every prefix of the log; and from the mark that Setup is about to
    start on, every write cut into pieces of 4 KiB and a prefix of those,
    and the subsets of each flush epoch (what happened before that mark,
    the guest's own mount, is taken whole)."""
    found = [(state, state.position) for state in writelog.prefixes(writes)]
    start = dict((text, at) for at, text in marks).get("before", -1) + 1
    base, rest = writes[:start], writes[start:]
    cut = writelog.pieces(rest)
    for n in range(1, len(cut) + 1):
        state = writelog.State(base + cut[:n], "piece prefix", n)
        # A state of pieces stands where its last piece's write stands; a
        # write only in part has not completed.
        last = cut[n - 1]
        whole = n == len(cut) or cut[n].index != last.index
        position = start + next(i for i, w in enumerate(rest) if w.index == last.index) + (1 if whole else 0)
        found.append((state, position))
    for state in writelog.subsets(rest, per_epoch, SEED):
        found.append((writelog.State(base + state.writes, "subset", start + state.position),
                      start + state.position))
    return found


def boot(kind, work, initrd, accel, scenarios):
    """Makes the disks of `kind`, boots the guest once over them; the Disks."""
    disks_of_boot = []
    for index, scenario in enumerate(scenarios):
        disk = Disk(kind, scenario, work, index)
        disks.make(kind, disk.pristine, files_for(disk.replace), work)
        with open(disk.pristine, "rb") as src, open(disk.image, "wb") as dst:
            dst.write(src.read())
        disks_of_boot.append(disk)
    console = guest.run(work, initrd, [d.image for d in disks_of_boot],
                        {"fs": kind.fs, "opts": kind.guest_options, "driver": "NEW.COM",
                         "steps": ",".join(d.step for d in disks_of_boot)}, accel=accel)
    for index, disk in enumerate(disks_of_boot):
        disk.console = "\n".join(line for line in console.splitlines()
                                 if line.startswith("TOVREN disk %d " % index))
    return disks_of_boot


def _states_for_recovery(disk, work, program):
    """Reads the disk's log and lays out its unique states for the
    workers: the jobs."""
    import pickle
    entries = writelog.read(disk.image + ".log")
    disk.marks = writelog.marks(entries, disk.kind.size + guest.MARK_SPACE)
    disk.entries = len(entries)
    seen = set()
    disk.states = []
    for state, position in states_of(entries, disk.marks, disk.kind.subsets):
        phase = disk.phase(position, disk.marks)
        if (state.digest, phase) not in seen:
            seen.add((state.digest, phase))
            disk.states.append((state, phase))
    with open(disk.pristine + ".blocks", "wb") as f:
        pickle.dump(disks.data_blocks(disk.pristine), f)
    with open(disk.image + ".states", "wb") as f:
        pickle.dump([s.writes for s, _ in disk.states], f)
    second = program if not disk.step.startswith("control") else None
    return [(disk.kind.name, disk.pristine + ".blocks", disk.kind.size + guest.MARK_SPACE,
             disk.image + ".states", index, disk.replace, second, work)
            for index in range(len(disk.states))]


def sweep(kind_names, work, jobs=4, program=None, accel=None, log=print, dos=False):
    """Runs the sweep over `kind_names` (and SETUP.EXE on FreeDOS, with
    `dos`); the Disks with their results, and the DosDisks.  Two guests run
    at a time; each one's states are recovered while the next boots."""
    initrd = guest.initramfs(work)
    if accel is None:
        accel = guest.choose_accel(work, initrd)
    log("guest accelerator: %s" % accel)
    all_disks = []
    pending = []
    dos_disks = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as boots, \
            concurrent.futures.ProcessPoolExecutor(
                max_workers=jobs, mp_context=multiprocessing.get_context("spawn")) as pool:
        # (Workers are spawned, not forked: a fork while a boot's thread
        # runs a program can leave the worker holding that thread's locks.)
        futures = []
        for name in kind_names:
            kind = disks.KINDS[name]
            scenarios = SCENARIOS + ([CONTROL] if name in CONTROL_KINDS else [])
            futures.append(boots.submit(boot, kind, work, initrd, accel, scenarios))
        if dos:
            import dos_sweep
            waits = [dos_sweep.sweep_dos(work, pool, replace) for replace in (False, True)]
        for future in futures:
            for disk in future.result():
                all_disks.append(disk)
                jobs_of_disk = _states_for_recovery(disk, work, program)
                pending.append((disk, [pool.submit(_recover_one, job) for job in jobs_of_disk]))
        for disk, outcomes in pending:
            for (state, phase), outcome in zip(disk.states, outcomes):
                kind, notes = outcome.result()
                disk.results.append((state, phase, kind, notes))
        if dos:
            dos_disks = [wait() for wait in waits]
    return all_disks, dos_disks


def table(all_disks):
    """The classes per disk and phase, as lines of text."""
    lines = ["| file system | sweep | log entries | states | before | during | after Setup returned |",
             "|---|---|---|---|---|---|---|"]
    for disk in all_disks:
        cells = []
        for phase in ("before", "during", "after"):
            counts = {}
            for _, p, kind, _ in disk.results:
                if p == phase:
                    counts[kind] = counts.get(kind, 0) + 1
            cells.append(", ".join("%s %d" % (k, counts[k]) for k in sorted(counts)) or "-")
        lines.append("| %s | %s | %d | %d | %s |" % (disk.kind.name, disk.name, disk.entries,
                                                     len(disk.results), " | ".join(cells)))
    return lines


def dos_table(dos_disks):
    """The FreeDOS states per model, as lines of text."""
    lines = ["| FreeDOS, FAT16 hard disk | log entries (flushes) | every prefix | 4 KiB pieces | "
             "write cache (%d subsets) |" % SUBSETS_FOR_DOS, "|---|---|---|---|---|"]
    for disk in dos_disks:
        cells = []
        for model in ("prefix", "piece prefix", "write cache"):
            counts = {}
            for _, m, kind, notes in disk.results:
                if m == model:
                    label = kind + (" + TOVREN.$$$" if notes.get("leftovers") else "")
                    counts[label] = counts.get(label, 0) + 1
            cells.append(", ".join("%s %d" % (k, counts[k]) for k in sorted(counts)) or "-")
        lines.append("| %s | %d (%d) | %s |" % (disk.name, disk.entries, disk.flushes, " | ".join(cells)))
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--kinds", default=",".join(disks.KINDS))
    parser.add_argument("--jobs", type=int, default=max(2, len(os.sched_getaffinity(0))))
    parser.add_argument("--build", default=guest.BUILD)
    parser.add_argument("--dos", action="store_true", help="SETUP.EXE on FreeDOS too")
    arguments = parser.parse_args()
    guest.BUILD = arguments.build
    try:
        disks.host_needs()
        guest.kernel()
        guest.static_program()
        if arguments.dos:
            import dos_sweep
            dos_sweep.require()
    except unittest.SkipTest as skip:
        sys.exit("sweep.py: %s" % skip)
    work = tempfile.mkdtemp(prefix="tovren-powercut-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    try:
        found, dos_disks = sweep(arguments.kinds.split(","), work, arguments.jobs,
                                 program=os.path.join(arguments.build, "tovren-setup"),
                                 dos=arguments.dos)
        print("\n".join(table(found)))
        if dos_disks:
            print("\n".join(dos_table(dos_disks)))
    finally:
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
