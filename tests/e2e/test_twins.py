"""Host names that differ only in case are one DOS name, which DOS sees
under its upper-case spelling wherever that lies in the folder, else under
its first spelling.  `--list` on folders of such twins (every second
lower-case driver with an upper-case twin; lower, mixed and upper spellings
of one name; symbolic links; lower-case non-drivers with upper-case driver
twins; an earlier non-driver or directory hiding a later driver) is
compared with the list a small model of that rule works out from the
folder's own listing, in both orders of the spellings, and where the list
stops at its 100th driver with twins on both sides of that point.  On a
file system whose lookups fold case (FAT), a name in lower case is its own
upper-case spelling."""

import os
import random
import string
import unittest

import filesystems
from harness import ProgramTest, make_driver

NAME_CHARACTERS = set(string.ascii_letters + string.digits + "!#$%&'()-@^_`{}~")
LIST_LIMIT = 100
PLAIN = b"\xB4\x4C\xCD\x21" + b"\x90" * 60   # a program without the signature


def is_dos_name(name):
    stem, dot, extension = name.partition(".")
    if not 1 <= len(stem) <= 8 or not set(stem) <= NAME_CHARACTERS:
        return False
    return not dot or (1 <= len(extension) <= 3 and set(extension) <= NAME_CHARACTERS)


def upper(name):
    return "".join(c.upper() if "a" <= c <= "z" else c for c in name)


def model(folder):
    """What --list prints for `folder`, from the rule alone: (the lines, the
    listing position after which the list is full, the listing)."""
    order = [entry.name for entry in os.scandir(folder)]   # the directory's order
    spellings = {}
    for name in order:
        if is_dos_name(name):
            spellings.setdefault(upper(name), []).append(name)
    seen = {dos: dos if dos in names else names[0] for dos, names in spellings.items()}
    drivers = []
    cutoff = len(order)
    for at, name in enumerate(order):
        if not is_dos_name(name) or seen[upper(name)] != name:
            continue
        dos = upper(name)
        if not dos.endswith(".COM") or dos == "TOVREN.COM":
            continue
        path = os.path.join(folder, name)
        if not os.path.isfile(path):           # a regular file, through a link
            continue
        with open(path, "rb") as f:
            header = f.read(52)
        if header[3:9] != b"TOVREN":
            continue
        drivers.append((dos, header[12:52].split(b"\0")[0].decode("ascii")))
        if len(drivers) == LIST_LIMIT:
            cutoff = at
            break
    drivers.sort(key=lambda driver: driver[1].encode())
    return ["%s\t%s" % driver for driver in drivers], cutoff, order


# Each kind of fixture: for pair number n, the entries to make, as (name,
# what): ("driver", description), ("plain",), ("link", target), ("dir",).
def every_second_twin(n):
    entries = [("a%05d.com" % n, ("driver", "Lower a%d" % n))]
    if n % 2 == 0:
        entries.append(("A%05d.COM" % n, ("driver", "Upper A%d" % n)))
    return entries


def three_spellings(n):
    spellings = {"lower": "b%05d.com" % n, "mixed": "B%05d.Com" % n, "upper": "B%05d.COM" % n}
    chosen = (("lower", "mixed", "upper"), ("lower", "mixed"), ("mixed", "upper"), ("lower", "upper"))[n % 4]
    return [(spellings[which], ("driver", "%s b%d" % (which, n))) for which in chosen]


def symbolic_links(n):
    target = "c%05d.bin" % n
    lower, upper_name = "c%05d.com" % n, "C%05d.COM" % n
    variant = n % 4
    entries = [(target, ("driver", "Linked c%d" % n))]
    if variant == 0:    # a lower-case link with a regular upper-case twin
        entries += [(lower, ("link", target)), (upper_name, ("driver", "Upper c%d" % n))]
    elif variant == 1:  # a regular lower-case file with an upper-case link
        entries += [(lower, ("driver", "Lower c%d" % n)), (upper_name, ("link", target))]
    elif variant == 2:  # a lower-case link alone
        entries += [(lower, ("link", target))]
    else:               # a dangling upper-case link: the name is no file
        entries += [(lower, ("driver", "Lower c%d" % n)), (upper_name, ("link", "nowhere"))]
    return entries


def non_driver_lower_twins(n):
    return [("d%05d.com" % n, ("plain",)), ("D%05d.COM" % n, ("driver", "Upper d%d" % n))]


def earlier_non_drivers(n):
    if n % 2 == 0:
        return [("e%05d.com" % n, ("plain",)), ("E%05d.com" % n, ("driver", "Mixed e%d" % n))]
    return [("f%05d.com" % n, ("dir",)), ("F%05d.Com" % n, ("driver", "Mixed f%d" % n))]


KINDS = [
    ("every second lower-case driver with an upper-case twin", every_second_twin),
    ("lower, mixed and upper spellings of one name", three_spellings),
    ("symbolic links", symbolic_links),
    ("lower-case non-drivers with upper-case driver twins", non_driver_lower_twins),
    ("an earlier non-driver or directory", earlier_non_drivers),
]


def make(folder, entries, seed):
    """Makes the entries in a shuffled order, so that on any file system
    some second spellings come before their first and some after."""
    entries = list(entries)
    random.Random(seed).shuffle(entries)
    for name, what in entries:
        path = os.path.join(folder, name)
        if what[0] == "driver":
            with open(path, "wb") as f:
                f.write(make_driver(what[1].encode()))
        elif what[0] == "plain":
            with open(path, "wb") as f:
                f.write(PLAIN)
        elif what[0] == "link":
            os.symlink(what[1], path)
        else:
            os.mkdir(path)


def twin_orders(order, limit=None):
    """For every DOS name with more than one spelling among the first
    `limit` entries of the listing: whether the upper-case or first
    spelling comes first, counted as (upper-case spelling later, upper-case
    spelling earlier, no upper-case spelling)."""
    positions = {}
    for at, name in enumerate(order[:limit]):
        if is_dos_name(name):
            positions.setdefault(upper(name), []).append(name)
    later = earlier = neither = 0
    for dos, names in positions.items():
        if len(names) < 2:
            continue
        if dos not in names:
            neither += 1
        elif names[0] == dos:
            earlier += 1
        else:
            later += 1
    return later, earlier, neither


class Twins(ProgramTest):

    def listed(self, folder):
        status, out, err = self.command("--list", "--dir", folder)
        self.assertEqual((status, err), (0, b""))
        return out.decode("ascii").splitlines()

    def folder_of(self, name, entries, seed):
        folder = os.path.join(self.work, name)
        os.mkdir(folder)
        make(folder, entries, seed)
        return folder

    def test_each_kind_of_twin(self):
        for number, (label, kind) in enumerate(KINDS):
            with self.subTest(kind=label):
                pairs = 40
                entries = [entry for n in range(pairs) for entry in kind(n)]
                folder = self.folder_of("kind%d" % number, entries, number)
                expected, cutoff, order = model(folder)
                self.assertLess(len(expected), LIST_LIMIT)
                # Both orders of a name's spellings are in the folder.
                at = {name: position for position, name in enumerate(order)}
                firsts = set()
                for n in range(pairs):
                    spellings = [name for name, _ in kind(n) if upper(name).endswith(".COM")]
                    if len(spellings) > 1:
                        firsts.add(at[spellings[0]] < at[spellings[1]])
                self.assertEqual(firsts, {True, False})
                self.assertEqual(self.listed(folder), expected)

    def test_twins_on_both_sides_of_the_hundredth_driver(self):
        entries = [entry for kind in KINDS for n in range(100, 160) for entry in kind[1](n)]
        folder = self.folder_of("many", entries, 99)
        expected, cutoff, order = model(folder)
        self.assertEqual(len(expected), LIST_LIMIT)
        # Second spellings before the point where the list is full and
        # after it, and a name listed before that point whose upper-case
        # spelling lies after it (which must hide it).
        before = twin_orders(order, cutoff + 1)
        self.assertGreater(sum(before), 0)
        self.assertGreater(sum(twin_orders(order)), sum(before))
        spelt_later = [name for name in order[:cutoff] if is_dos_name(name) and name != upper(name)
                       and upper(name) in order[cutoff + 1:]]
        self.assertTrue(spelt_later, "no upper-case twin lies past the hundredth driver")
        self.assertEqual(self.listed(folder), expected)

    def test_a_file_system_whose_lookups_fold_case(self):
        disk = filesystems.fuse_fat(self)
        names = ["drv%02d.com" % n for n in range(6)] + ["Mix%02d.Com" % n for n in range(6)] + ["UP.COM"]
        make(disk, [(name, ("driver", "Driver %s" % name)) for name in names], 5)
        expected, _, order = model(disk)
        self.assertEqual(len(expected), len(names))
        self.assertEqual(self.listed(disk), expected)


if __name__ == "__main__":
    unittest.main()
