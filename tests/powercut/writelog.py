"""The dm-log-writes format, as the kernel's device-mapper documentation
describes it and qemu's blklogwrites driver writes it, and the crash states
a log allows.

The log starts with a super block in its first sector: the magic number,
the format's version, the count of entries and the sector size, all
little-endian.  Each entry follows in order: a header sector (the first
sector written, the count of sectors, the flags, the length of a mark's
text) and then the data of the write, its sectors whole.  A flush is an
entry with the flush flag and no sectors; a write with FUA carries its flag.

A crash state is what the disk may hold when the power goes: here the
pristine image plus
  - a prefix of the log (a disk that writes in order, whatever its cache);
  - every write cut into pieces of 4 KiB, and a prefix of those (a write
    that reaches the disk only in part);
  - per flush epoch (the writes between two flushes), subsets of the
    epoch's writes on top of everything before it: a disk with a write
    cache may put them on the medium in any order, and only a flush (or a
    write with FUA, for itself) says what is there.
"""

import hashlib
import random
import struct

MAGIC = 0x6a736677736872
VERSION = 1
FLUSH = 1 << 0
FUA = 1 << 1
DISCARD = 1 << 2
MARK = 1 << 3
PIECE = 4096

_SUPER = struct.Struct("<QQQI")
_ENTRY = struct.Struct("<QQQQ")


class LogError(ValueError):
    pass


class Write:
    """One entry: `offset` and `data` in bytes of the disk, its flags."""
    __slots__ = ("index", "offset", "data", "flags")

    def __init__(self, index, offset, data, flags):
        self.index, self.offset, self.data, self.flags = index, offset, data, flags

    @property
    def flush(self):
        return bool(self.flags & FLUSH)

    @property
    def fua(self):
        return bool(self.flags & FUA)

    def __repr__(self):
        return "Write(#%d at %d, %d bytes, flags %#x)" % (self.index, self.offset, len(self.data), self.flags)


def read(path, default_sector=None):
    """The entries of the log at `path`, in order.  With `default_sector`,
    a log without its super block is read too (see below)."""
    with open(path, "rb") as f:
        log = f.read()
    if len(log) < _SUPER.size:
        raise LogError("%s: no super block (%d bytes)" % (path, len(log)))
    magic, version, count, sector = _SUPER.unpack_from(log, 0)
    counted = True
    if (magic, version, count, sector) == (0, 0, 0, 0) and default_sector:
        # qemu writes the super block when it closes the log: a machine
        # that ended qemu at once (FreeDOS through isa-debug-exit) leaves
        # none, and the entries are read up to the first empty header.
        counted, sector, count = False, default_sector, len(log)
    elif magic != MAGIC:
        raise LogError("%s: magic %#x, not a write log" % (path, magic))
    elif version != VERSION:
        raise LogError("%s: version %d of the format" % (path, version))
    if sector < 512 or sector & (sector - 1):
        raise LogError("%s: sector size %d" % (path, sector))
    entries = []
    at = sector
    for index in range(count):
        if not counted and (at + sector > len(log) or not any(log[at:at + _ENTRY.size])):
            break
        if at + sector > len(log):
            raise LogError("%s: entry %d of %d lies past the end" % (path, index, count))
        first, sectors, flags, mark_length = _ENTRY.unpack_from(log, at)
        at += sector
        if flags & MARK:
            # A mark's text lies in its header's sector, after the header.
            continue
        length = sectors * sector
        if flags & DISCARD:
            # No data follows: the range reads as zeros afterwards here.
            entries.append(Write(index, first * sector, bytes(length), flags))
            continue
        if at + length > len(log):
            raise LogError("%s: entry %d's data lies past the end" % (path, index))
        entries.append(Write(index, first * sector, log[at:at + length], flags))
        at += length
    return entries


def pieces(writes, size=PIECE):
    """Every write cut into pieces of `size` bytes (a flush stays whole, at
    the end of its write's pieces)."""
    cut = []
    for w in writes:
        if len(w.data) <= size:
            cut.append(w)
            continue
        flags = w.flags & ~FLUSH
        for start in range(0, len(w.data), size):
            last = start + size >= len(w.data)
            cut.append(Write(w.index, w.offset + start, w.data[start:start + size],
                             w.flags if last else flags))
    return cut


def epochs(writes):
    """The writes cut at each flush: lists of consecutive entries, each
    ending with its flush (the last one maybe without)."""
    groups = [[]]
    for w in writes:
        if w.flush and not w.data:
            groups[-1].append(w)
            groups.append([])
        elif w.flush:
            # A write with a flush before it (REQ_PREFLUSH): the epoch ends
            # before it.
            groups.append([w])
        else:
            groups[-1].append(w)
    return [g for g in groups if g]


class State:
    """A crash state: the writes on top of the pristine image, in order,
    and what they model."""
    __slots__ = ("writes", "kind", "position", "digest")

    def __init__(self, writes, kind, position):
        self.writes = writes
        self.kind = kind          # "prefix", "piece prefix", "subset"
        self.position = position  # how many entries (or pieces) of the log
        h = hashlib.sha256()
        for offset, data in sorted(overlay(writes).items()):
            h.update(struct.pack("<Q", offset))
            h.update(data)
        self.digest = h.hexdigest()


def overlay(writes):
    """The sectors the writes leave, by offset (a later write wins)."""
    sectors = {}
    for w in writes:
        for at in range(0, len(w.data), 512):
            sectors[w.offset + at] = w.data[at:at + 512]
    return sectors


def prefixes(writes, kind="prefix"):
    """A state after each count of writes, from none to all."""
    return [State(writes[:n], kind, n) for n in range(len(writes) + 1)]


def subsets(writes, per_epoch, seed):
    """Per flush epoch, `per_epoch` states of every earlier epoch plus a
    subset of this one's writes, chosen with a fixed seed: each a random cut
    point within the epoch, the writes with FUA up to it, and any of the
    others up to it."""
    chooser = random.Random(seed)
    states = []
    before = []
    for group in epochs(writes):
        data = [w for w in group if w.data]
        if len(data) > 1:
            for _ in range(per_epoch):
                cut = chooser.randint(1, len(data))
                taken = [w for w in data[:cut] if w.fua or chooser.random() < 0.5]
                states.append(State(before + taken, "subset", len(before) + cut))
        before = before + group
    return states


def marks(writes, disk_size, sector=512):
    """The entries that wrote the disk's last sector, with their text:
    [(position in `writes`, text)]."""
    last = disk_size - sector
    found = []
    for n, w in enumerate(writes):
        if w.offset <= last < w.offset + len(w.data):
            text = w.data[last - w.offset:last - w.offset + sector]
            if text.startswith(b"TOVREN-MARK "):
                found.append((n, text[12:].split(b" ")[0].decode()))
    return found
