"""Without a terminal the whole job runs on the key bytes of standard
input, and standard input at its end counts as Esc."""

import os
import unittest

import fixtures
from harness import ProgramTest


class Headless(ProgramTest):

    # (key bytes on standard input, index of the driver installed or None)
    CASES = [
        (b"\x00\x50\x00\x50\x0d", 2),          # Down Down Enter
        (b"\x00\x50" * 25 + b"\x0d", 19),      # past the end: the last one
        (b"\x00\x50\x00\x48\x00\x48\x0d", 0),  # Down Up Up: the first one
        (b"\x00\x4d\x00\x4d\x00\x4b\x0d", 1),  # Right Right Left
        (b"x\x00\x47 \x0d", 0),                # other keys change nothing
        (b"\x00\x50\x1b\x0d", None),           # Esc before Enter
        (b"\x00\x50", None),                   # keys run out: as Esc
        (b"", None),
    ]

    def test_key_files(self):
        descriptions = fixtures.add_twenty(self)
        by_description = {d: "D%02d.COM" % n for n, d in enumerate(fixtures.TWENTY, 1)}
        for keys, index in self.CASES:
            with self.subTest(keys=keys):
                if os.path.exists(self.path("TOVREN.COM")):
                    os.remove(self.path("TOVREN.COM"))
                status, out = self.run_headless(keys)
                self.assertEqual(status, 1)
                if index is None:
                    self.assertEqual(out, b"No driver selected.\n")
                    self.assertFalse(os.path.exists(self.path("TOVREN.COM")))
                else:
                    self.assertEqual(out, b"")
                    self.assertEqual(self.read("TOVREN.COM"),
                                     self.read(by_description[descriptions[index]]))

    def test_standard_input_at_its_end(self):
        fixtures.add_twenty(self)
        status, out = self.run_headless(stdin=os.devnull)
        self.assertEqual((status, out), (1, b"No driver selected.\n"))
        self.assertFalse(os.path.exists(self.path("TOVREN.COM")))

    def test_no_drivers(self):
        status, out = self.run_headless(b"\x0d")
        self.assertEqual((status, out), (1, b"No sound drivers found.\n"))


if __name__ == "__main__":
    unittest.main()
