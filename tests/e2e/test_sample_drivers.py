"""The project's sample drivers: the header the catalogue reads, and real
DOS programs that print their own description (run in DOSBox when it is
installed)."""

import os
import shutil
import subprocess
import tempfile
import unittest

from harness import SOURCE, mkdrivers, wait_until
import needs  # noqa: E402  (found through the path harness sets)

# (description bytes, what the driver prints before its CR LF)
CASES = [
    (b"A", b"A"),
    (b"Sound Chip Emulation via PC Speaker port", b"Sound Chip Emulation via PC Speaker port"),
    (b"Ends early\0after the NUL", b"Ends early"),
    (b"", b""),
    (b"Box \xc9\xcd\xbb and \x01", b"Box \xc9\xcd\xbb and \x01"),
]


class Header(unittest.TestCase):

    def test_layout(self):
        for description, _ in CASES:
            with self.subTest(description=description):
                data = mkdrivers.make_driver(description)
                self.assertEqual(data[0], 0xEB)
                # The jump lands behind the description, on the code.
                self.assertEqual(2 + data[1], 52)
                self.assertEqual(data[2], 0x90)
                self.assertEqual(data[3:9], b"TOVREN")
                self.assertEqual(data[12:52], description.ljust(40, b"\0"))
                self.assertGreater(len(data), 52)

    def test_too_long_is_refused(self):
        with self.assertRaises(ValueError):
            mkdrivers.make_driver(b"x" * 41)

    def test_demo_set(self):
        entries = mkdrivers.read_list(os.path.join(SOURCE, "demo", "drivers.txt"))
        names = [name for name, _ in entries]
        descriptions = [d for _, d in entries]
        self.assertGreaterEqual(len(entries), 20)
        self.assertEqual(len(set(names)), len(names))
        self.assertNotIn("TOVREN.COM", names)
        for name in names:
            stem, dot, extension = name.partition(".")
            self.assertTrue(1 <= len(stem) <= 8 and extension == "COM", name)
            self.assertEqual(name, name.upper())
        self.assertTrue(all(1 <= len(d) <= 40 for d in descriptions))
        self.assertIn(40, [len(d) for d in descriptions])
        self.assertTrue(any(d[:1].islower() or d[:1] == b" " for d in descriptions))
        # More than fit the list box, so it scrolls.
        self.assertGreater(len(entries), 13)


class UnderDos(unittest.TestCase):

    def setUp(self):
        needs.tool("dosbox", "dosbox")

    def test_drivers_print_their_description(self):
        folder = tempfile.mkdtemp(prefix="tovren-dosbox-")
        self.addCleanup(shutil.rmtree, folder, True)
        drive = os.path.join(folder, "c")
        os.mkdir(drive)
        commands = []
        for number, (description, _) in enumerate(CASES):
            with open(os.path.join(drive, "DRV%d.COM" % number), "wb") as f:
                f.write(mkdrivers.make_driver(description))
            commands.append("DRV%d.COM > OUT%d.TXT" % (number, number))
        conf = os.path.join(folder, "dosbox.conf")
        with open(conf, "w") as f:
            f.write("[sdl]\nfullscreen=false\n[cpu]\ncycles=max\n[mixer]\nnosound=true\n"
                    "[autoexec]\nmount c %s\nc:\n%s\nexit\n" % (drive, "\n".join(commands)))
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
                   HOME=folder)
        process = subprocess.Popen(["dosbox", "-conf", conf, "-noconsole"], cwd=folder, env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            last = os.path.join(drive, "OUT%d.TXT" % (len(CASES) - 1))
            wait_until(lambda: process.poll() is not None, 30, "DOSBox to end")
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        self.assertTrue(os.path.exists(last))
        for number, (_, printed) in enumerate(CASES):
            with open(os.path.join(drive, "OUT%d.TXT" % number), "rb") as f:
                self.assertEqual(f.read(), printed + b"\r\n", CASES[number])


if __name__ == "__main__":
    unittest.main()
