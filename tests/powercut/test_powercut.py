"""A power cut at every write of an install: the sweep of sweep.py (a
Linux guest whose disks log every write; every crash state rebuilt and
recovered by the host's own file-system drivers) and SETUP.EXE on FreeDOS
(dos_sweep.py), run once for the module, its tables printed, then held
against what the install promises.

Needs root and loop devices (else it skips as a missing capability), the
kernel's files that scripts/install-deps unpacks, and the static program
of the kit's build (build/kit-linux/tovren-setup).  It runs the guest under
KVM where KVM boots it, else under TCG."""

import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import disks  # noqa: E402
import guest  # noqa: E402
import sweep  # noqa: E402

JOURNALLED = ("ext4", "ext4-writeback", "xfs", "btrfs")
FAT = ("fat16", "fat32")


def setUpModule():
    global RESULTS, DOS_RESULTS, WORK
    disks.host_needs()
    guest.kernel()
    guest.static_program()
    program = os.path.join(guest.BUILD, "tovren-setup")
    if not os.path.exists(program):
        raise AssertionError("%s is not built" % program)
    dos = True
    try:
        import dos_sweep
        dos_sweep.require()
    except unittest.SkipTest as skip:
        print("FreeDOS left out: %s" % skip)
        dos = False
    shm = "/dev/shm" if os.path.isdir("/dev/shm") else None
    WORK = tempfile.mkdtemp(prefix="tovren-powercut-", dir=shm)
    try:
        RESULTS, DOS_RESULTS = sweep.sweep(list(JOURNALLED + FAT), WORK, jobs=max(2, len(os.sched_getaffinity(0))),
                                           program=program, dos=dos)
    except BaseException:
        shutil.rmtree(WORK, ignore_errors=True)
        raise
    print("\n".join(sweep.table(RESULTS)))
    if DOS_RESULTS:
        print("\n".join(sweep.dos_table(DOS_RESULTS)))
    sys.stdout.flush()


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


def installs(kinds):
    """The disks of the installs (not the negative control) on `kinds`."""
    return [d for d in RESULTS if d.kind.name in kinds and not d.step.startswith("control")]


def describe(disk, state, phase, notes):
    return "%s, %s: a %s state of %d writes (%s): %s" % (
        disk.kind.name, disk.name, state.kind, len(state.writes), phase, notes)


class Guest(unittest.TestCase):

    def test_every_guest_install_succeeded(self):
        for disk in RESULTS:
            with self.subTest(kind=disk.kind.name, disk=disk.name):
                self.assertIn("status 0", disk.console)
                self.assertEqual([text for _, text in disk.marks], ["before", "after"])


class JournalledFileSystems(unittest.TestCase):
    """ext4 (ordered and writeback), xfs and btrfs: the old driver or the
    new one, whole, at every cut, and the next install over each."""

    def test_every_state_holds_the_old_or_the_new_driver(self):
        for disk in installs(JOURNALLED):
            for state, phase, kind, notes in disk.results:
                with self.subTest(describe(disk, state, phase, notes)):
                    self.assertIn(kind, ("old", "new"))
                    if kind == "new":
                        self.assertTrue(notes["dated"])
                    if phase == "before":
                        self.assertEqual(kind, "old")
                    self.assertTrue(notes["sources untouched"])
                    self.assertNotIn("strays", notes)
                    self.assertEqual(notes["checker"], "clean")
                    # At most the temporary file, holding the whole new
                    # driver: it was flushed before anyone could see it.
                    self.assertLessEqual(set(notes["leftovers"].values()), {"whole new"})
                    self.assertLessEqual(len(notes["leftovers"]), 1)

    def test_once_setup_returned_the_new_driver_is_there(self):
        for disk in installs(JOURNALLED):
            after = [(s, k, n) for s, p, k, n in disk.results if p == "after"]
            self.assertTrue(after, "%s, %s: no state after Setup returned" % (disk.kind.name, disk.name))
            for state, kind, notes in after:
                with self.subTest(describe(disk, state, "after", notes)):
                    self.assertEqual(kind, "new")
                    self.assertEqual(notes["leftovers"], {})

    def test_the_next_install_succeeds_over_every_state(self):
        # (On FAT after fsck.fat -a, as a boot's check runs it.)
        for disk in installs(JOURNALLED + FAT):
            for state, phase, kind, notes in disk.results:
                with self.subTest(describe(disk, state, phase, notes)):
                    self.assertEqual(notes.get("again"), ("installed", ""))


class FatThroughLinux(unittest.TestCase):
    """FAT16 and FAT32 through Linux's vfat: once Setup returned, the new
    driver, whole, with its date, whatever the disk kept of the writes that
    followed (the renamed file is flushed, then its folder)."""

    def test_once_setup_returned_the_new_driver_is_there(self):
        for disk in installs(FAT):
            after = [(s, k, n) for s, p, k, n in disk.results if p == "after"]
            self.assertTrue(after)
            for state, kind, notes in after:
                with self.subTest(describe(disk, state, "after", notes)):
                    self.assertEqual(kind, "new")
                    self.assertTrue(notes["dated"])
                    self.assertEqual(notes["leftovers"], {})
                    self.assertTrue(notes["sources untouched"])

    def test_during_the_install_the_old_driver_or_the_new_one(self):
        # Before the rename the old driver stays, beside a temporary file
        # that may hold anything (FAT keeps no order between a file's size,
        # its clusters and its data).  The rename is several writes: a disk
        # that writes in order leaves old or new; only one that reorders
        # the rename's own writes may leave a torn TOVREN.COM, and then the
        # whole new driver lies in the temporary file.
        for disk in installs(FAT):
            for state, phase, kind, notes in disk.results:
                with self.subTest(describe(disk, state, phase, notes)):
                    if state.kind == "subset":
                        self.assertIn(kind, ("old", "new", "torn"))
                    else:
                        self.assertIn(kind, ("old", "new"))
                    if kind == "torn":
                        self.assertIn("whole new", notes["leftovers"].values())
                    if kind == "new":
                        self.assertTrue(notes["dated"])
                        self.assertEqual(notes["leftovers"], {})
                    self.assertTrue(notes["sources untouched"])
                    self.assertLessEqual(len(notes["leftovers"]), 1)


class NegativeControl(unittest.TestCase):
    """The guest overwrites TOVREN.COM in place: the sweep must find torn
    drivers, or it could not find a bad install either."""

    def test_an_overwrite_in_place_shows_torn_states(self):
        controls = [d for d in RESULTS if d.step.startswith("control")]
        self.assertEqual(sorted(d.kind.name for d in controls), sorted(sweep.CONTROL_KINDS))
        for disk in controls:
            with self.subTest(kind=disk.kind.name):
                torn = [n for _, _, kind, n in disk.results if kind == "torn"]
                self.assertGreater(len(torn), 0)


class FreeDos(unittest.TestCase):
    """SETUP.EXE on FreeDOS, a FAT16 hard disk, no flush ever: in the order
    the disk got the writes, the old driver (and a growing TOVREN.$$$), then
    for a replace no TOVREN.COM but the whole new driver as TOVREN.$$$, then
    the new driver with its date."""

    ORDER = {"old": 0, "missing": 1, "new": 2}

    def setUp(self):
        if not DOS_RESULTS:
            import dos_sweep
            dos_sweep.require()

    def test_in_write_order_old_then_the_window_then_new(self):
        for disk in DOS_RESULTS:
            with self.subTest(disk=disk.name):
                self.assertEqual(disk.level, 1)
                self.assertEqual(disk.out, b"")
                self.assertEqual(disk.flushes, 0)
                # One sector at a time: cut into 4 KiB pieces, the writes
                # give the same states.
                self.assertLessEqual(disk.largest_write, 4096)
                ordered = [(s, k, n) for s, m, k, n in disk.results if m == "prefix"]
                self.assertEqual(ordered[0][1], "old")
                self.assertEqual(ordered[-1][1], "new")
                seen = 0
                for state, kind, notes in ordered:
                    self.assertIn(kind, self.ORDER, notes)
                    self.assertGreaterEqual(self.ORDER[kind], seen, notes)
                    seen = self.ORDER[kind]
                    self.assertTrue(notes["sources untouched"])
                    if kind == "missing":
                        self.assertEqual(notes["leftovers"], {"TOVREN.$$$": "whole new"})
                    if kind == "new":
                        self.assertTrue(notes["dated"])
                        self.assertEqual(notes["leftovers"], {})
                window = [k for _, k, _ in ordered if k == "missing"]
                self.assertEqual(bool(window), disk.replace)


if __name__ == "__main__":
    unittest.main()
