"""Installing a driver: TOVREN.COM becomes a copy of the chosen file with
its date and time, and a refused installation leaves the old one alone."""

import os
import stat
import unittest

from harness import ProgramTest, bar_text, make_driver, shell_lines

# (file name, description, modification time): the file names' order is not
# the descriptions' order, and every time is an odd second.
DRIVERS = [
    ("ALPHA.COM", b"Zeta Sound Card", 946782245),        # 2000-01-02 03:04:05
    ("BETA.COM", b"Beta Audio Adapter", 1234567891),
    ("GAMMA.COM", b"Gamma DAC, Stereo", 1000000001),
    ("DELTA.COM", b"Alpha Speaker", 1500000003),
    ("EPSILON.COM", b"Omega Wavetable", 315532811),      # 1980-01-01 00:00:11
]


class Install(ProgramTest):

    def setUp(self):
        super().setUp()
        for name, description, mtime in DRIVERS:
            # Different lengths too, so a wrong source shows in the size.
            data = bytearray(make_driver(description))
            data += bytes([len(name)]) * (100 * len(name))
            self.add_driver(name, None, mtime=mtime, data=bytes(data))
        self.by_description = sorted(DRIVERS, key=lambda d: d[1])

    def install(self, term, downs):
        self.start(term)
        term.wait_for("Sound Drivers Available")
        for _ in range(downs):
            term.send("Down")
        wanted = self.by_description[downs][1].decode()
        term.wait_for(lambda s: bar_text(s) == wanted, what="the bar on %r" % wanted)
        term.send("Enter")
        return self.status()

    def assert_installed(self, index):
        name, _, mtime = self.by_description[index]
        installed = self.path("TOVREN.COM")
        self.assertEqual(self.read("TOVREN.COM"), self.read(name), "not a copy of " + name)
        # DOS keeps times to two seconds.
        self.assertEqual(int(os.stat(installed).st_mtime) // 2, mtime // 2)

    def test_install_and_replace(self):
        term = self.terminal()
        term.type("clear; echo before")
        term.wait_for("before")
        self.assertEqual(self.install(term, 2), 1)
        self.assertEqual(self.stdout(), b"")
        self.assert_installed(2)
        screen = term.wait_for(lambda s: shell_lines(s)[2] == "$", what="the prompt")
        self.assertFalse(term.alternate_on())
        lines = shell_lines(screen)
        self.assertEqual(lines[0], "before")
        self.assertTrue(lines[1].startswith("$ ./tovren-setup"), lines)
        self.assertEqual(lines[3:], [""] * (len(lines) - 3))

        # A second run replaces it with another choice.
        self.assertEqual(self.install(term, 4), 1)
        self.assertEqual(self.stdout(), b"")
        self.assert_installed(4)
        self.assertEqual(self.install(term, 0), 1)
        self.assert_installed(0)

    def test_read_only_installed_driver_is_kept(self):
        old = b"the driver installed before"
        with open(self.path("TOVREN.COM"), "wb") as f:
            f.write(old)
        os.utime(self.path("TOVREN.COM"), (1111111111, 1111111111))
        os.chmod(self.path("TOVREN.COM"), 0o444)
        term = self.terminal()
        self.assertEqual(self.install(term, 1), 1)
        self.assertEqual(self.stdout(), b"Driver installation failed.\n")
        self.assertEqual(self.read("TOVREN.COM"), old)
        info = os.stat(self.path("TOVREN.COM"))
        self.assertEqual(stat.S_IMODE(info.st_mode), 0o444)
        self.assertEqual(int(info.st_mtime), 1111111111)
        leftovers = set(os.listdir(self.folder)) - {n for n, _, _ in DRIVERS} - {
            "TOVREN.COM", "tovren-setup", "out.txt", "status"}
        self.assertEqual(leftovers, set())


if __name__ == "__main__":
    unittest.main()
