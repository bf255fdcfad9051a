"""The DOS platform layer checked by DOSTEST.EXE on FreeDOS over a real FAT
floppy, where the checks DOSBox cannot make (attributes, hidden and system
files in a search, a stamp that survives the close) run too."""

import unittest

from freedos import Machine
from fixtures import results


class PlatformOnFreeDos(unittest.TestCase):
    def test_every_check_runs_and_passes(self):
        machine = Machine()
        self.addCleanup(machine.cleanup)
        # Down, Esc, Enter, q, then the end of the key file.
        machine.a.put("KEYS.BIN", b"\x00\x50\x1b\x0dq")
        machine.start(["B:", "A:\\DOSTEST UNIT ON B OTHER A FROM A < A:\\KEYS.BIN > A:\\OUT.TXT"])
        self.assertEqual(machine.finish(), 0)
        data = machine.b.read("RESULT.TXT")
        self.assertIsNotNone(data, "DOSTEST left no RESULT.TXT")
        passed, failed, skipped, done = results(data)
        self.assertEqual(failed, [])
        self.assertEqual(skipped, [])
        self.assertTrue(done, "DOSTEST stopped before its last check; passed: %s" % passed)
        for name in ("attributes.read.only", "search.hidden", "search.system",
                     "stamp.survives.close", "replace.existing", "keys.end.reads.escape"):
            self.assertIn(name, passed)
        self.assertEqual(machine.a.read("OUT.TXT"), b"one\r\ntwo\r\nthree")


if __name__ == "__main__":
    unittest.main()
