"""The write log's reader and the crash states it gives, on logs made
here byte by byte: what the sweep concludes is only as good as these."""

import os
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import writelog  # noqa: E402
from writelog import DISCARD, FLUSH, FUA, MARK  # noqa: E402


def log_bytes(entries, sector=512, count=None, magic=writelog.MAGIC, version=1):
    """A log: (first sector, flags, data or a mark's text) per entry."""
    out = bytearray(struct.pack("<QQQI", magic, version, len(entries) if count is None else count, sector))
    out += bytes(sector - len(out))
    for first, flags, data in entries:
        if flags & MARK:
            out += (struct.pack("<QQQQ", 0, 0, flags, len(data)) + data).ljust(sector, b"\0")
            continue
        sectors = len(data) // sector
        out += struct.pack("<QQQQ", first, sectors, flags, 0).ljust(sector, b"\0")
        if not flags & DISCARD:
            out += data
    return bytes(out)


class Reading(unittest.TestCase):

    def read(self, data, **options):
        with tempfile.NamedTemporaryFile(delete=False) as f:
            f.write(data)
        self.addCleanup(os.unlink, f.name)
        return writelog.read(f.name, **options)

    def test_entries_as_written(self):
        a, b = b"A" * 1024, b"B" * 512
        got = self.read(log_bytes([(8, 0, a), (0, FLUSH, b""), (3, FUA, b), (0, MARK, b"here"),
                                   (100, DISCARD, bytes(2048))]))
        self.assertEqual([(w.offset, w.data, w.flags) for w in got],
                         [(8 * 512, a, 0), (0, b"", FLUSH), (3 * 512, b, FUA), (100 * 512, bytes(2048), DISCARD)])
        self.assertEqual([w.index for w in got], [0, 1, 2, 4])

    def test_a_larger_sector_counts_in_its_own_units(self):
        data = bytes(range(256)) * 16
        got = self.read(log_bytes([(2, 0, data)], sector=4096))
        self.assertEqual((got[0].offset, got[0].data), (8192, data))

    def test_bad_logs_are_refused(self):
        cases = {
            "not a log": log_bytes([], magic=0x1234),
            "another version": log_bytes([], version=2),
            "a count past the end": log_bytes([(0, 0, b"x" * 512)], count=2),
            "data cut off": log_bytes([(0, 0, b"x" * 1024)])[:-100],
            "no super block": b"\0" * 10,
        }
        for what, data in cases.items():
            with self.subTest(what):
                with self.assertRaises(writelog.LogError):
                    self.read(data)

    def test_a_log_qemu_did_not_close_is_read_to_its_first_empty_header(self):
        data = bytearray(log_bytes([(1, 0, b"x" * 512), (0, FLUSH, b""), (5, 0, b"y" * 512)]))
        data[:28] = bytes(28)  # no super block written
        data += bytes(2048)    # the file's rest, never written
        got = self.read(bytes(data), default_sector=512)
        self.assertEqual([(w.offset, w.flags) for w in got], [(512, 0), (0, FLUSH), (2560, 0)])
        with self.assertRaises(writelog.LogError):
            self.read(bytes(data))


def write(index, offset, size, flags=0, fill=None):
    return writelog.Write(index, offset, bytes([fill if fill is not None else index % 256]) * size, flags)


class States(unittest.TestCase):

    def test_pieces_cut_writes_and_keep_a_flush_at_the_end(self):
        cut = writelog.pieces([write(0, 0, 10000, FLUSH), write(1, 65536, 512)])
        self.assertEqual([(w.index, w.offset, len(w.data), w.flags) for w in cut],
                         [(0, 0, 4096, 0), (0, 4096, 4096, 0), (0, 8192, 1808, FLUSH), (1, 65536, 512, 0)])

    def test_epochs_end_at_each_flush(self):
        writes = [write(0, 0, 512), write(1, 0, 0, FLUSH), write(2, 512, 512), write(3, 1024, 512, FLUSH),
                  write(4, 0, 512)]
        self.assertEqual([[w.index for w in e] for e in writelog.epochs(writes)], [[0, 1], [2], [3, 4]])

    def test_subsets_keep_every_earlier_epoch_and_fua_writes(self):
        writes = [write(0, 0, 512), write(1, 512, 512), write(2, 0, 0, FLUSH),
                  write(3, 1024, 512), write(4, 1536, 512, FUA), write(5, 2048, 512), write(6, 2560, 512)]
        states = writelog.subsets(writes, 50, seed=1)
        self.assertEqual(len(states), 100)
        for state in states:
            taken = [w.index for w in state.writes]
            if any(i >= 3 for i in taken) or state.position > 3:
                # An epoch after the first: the whole first one, flush and all.
                self.assertEqual(taken[:3], [0, 1, 2])
                later = taken[3:]
                cut = state.position - 3  # how far into the epoch the power went
                self.assertTrue(all(3 <= i < 3 + cut for i in later))
                if cut >= 2:
                    self.assertIn(4, later)
            self.assertEqual(taken, sorted(taken))
        # Some subsets leave out a write that comes before one they keep.
        self.assertTrue(any(t != list(range(t[0], t[-1] + 1))
                            for t in ([w.index for w in s.writes] for s in states) if t))

    def test_the_same_writes_give_the_same_state(self):
        one = writelog.State([write(0, 0, 512, fill=1), write(1, 0, 512, fill=2)], "prefix", 2)
        two = writelog.State([write(5, 0, 512, fill=2)], "subset", 1)
        three = writelog.State([write(0, 0, 512, fill=2), write(1, 0, 512, fill=1)], "prefix", 2)
        self.assertEqual(one.digest, two.digest)
        self.assertNotEqual(one.digest, three.digest)

    def test_marks_are_found_in_the_last_sector(self):
        size = 1 << 20
        mark = (b"TOVREN-MARK before \0").ljust(512, b" ")
        writes = [write(0, 0, 512), writelog.Write(1, size - 512, mark, 0), write(2, size - 1024, 512),
                  writelog.Write(3, size - 4096, bytes(3584) + mark.replace(b"before", b"after "), 0)]
        self.assertEqual(writelog.marks(writes, size), [(1, "before"), (3, "after")])


if __name__ == "__main__":
    unittest.main()
