"""--list and --install, the program without its screen for scripts: the
catalogue in the order and with the descriptions of the list screen, and
the interactive run's copy with its outcomes as exit statuses, never a key
read nor the terminal touched."""

import os
import subprocess
import unittest

import fixtures
from harness import LIST_ROWS, ProgramTest, cp437, make_driver, wait_until
import needs  # noqa: E402  (found through the path harness sets)
from test_disk_error import namespace_problem

LIST_TITLE = "Sound Drivers Available"
DOWN = b"\x00\x50"


class Scripting(ProgramTest):

    def listed(self, *arguments):
        status, out, err = self.command("--list", *arguments)
        self.assertEqual((status, err), (0, b""))
        self.assertTrue(out == b"" or out.endswith(b"\n"), out)
        return [tuple(line.split("\t")) for line in out.decode("utf-8").splitlines()]

    def picked(self, index):
        """The file the interactive run installs for Down x index, Enter."""
        if os.path.exists(self.path("TOVREN.COM")):
            os.remove(self.path("TOVREN.COM"))
        status, out = self.run_headless(DOWN * index + b"\r")
        self.assertEqual((status, out), (1, b""))
        return self.read("TOVREN.COM")

    def check_order(self, lines):
        """Each line is the entry the picker installs at its position."""
        for index, (name, _) in enumerate(lines):
            with self.subTest(index=index, name=name):
                self.assertEqual(self.picked(index), self.read(name))

    def test_odd_bytes_in_the_order_and_glyphs_of_the_list(self):
        headers = [
            b"Esc\x1b[2J clear", b"Smile\x01\x02 \x03\x04\x05\x06", b"CSI\x9b2J and OSC\x1b]0;t",
            b"CR\x0dLF", b"Stop\x1aHIDDEN TEXT", b"Box \xc9\xcd\xbb \xb0\xb1\xb2 \xe1 \x7f",
            b"Tab\tand\nnewline", b"Bell\x07 and back\x08space",
        ]
        for number, header in enumerate(headers, 1):
            self.add_driver("G%02d.COM" % number, header)
        # Equal descriptions keep the picker's order among themselves.
        for number in range(1, 4):
            self.add_driver("SAME%d.COM" % number, b"Same description")
        self.add_driver("OTHER.COM", data=b"\xb8\x00\x4c\xcd\x21" + b"\0" * 60, description=None)
        self.add_driver("TOVREN.COM", b"Installed before")
        lines = self.listed()
        read = sorted([h.replace(b"\r", b"").split(b"\x1a")[0] for h in headers] +
                      [b"Same description"] * 3)
        self.assertEqual([d for _, d in lines], [cp437(d) for d in read])
        self.assertNotIn("OTHER.COM", [n for n, _ in lines])
        self.assertNotIn("TOVREN.COM", [n for n, _ in lines])
        self.assertFalse(any(ord(c) < 0x20 or ord(c) == 0x7f for _, d in lines for c in d), lines)
        self.check_order(lines)

    def test_the_list_screen_shows_the_same(self):
        fixtures.add_twenty(self)
        lines = self.listed()
        term = self.terminal()
        self.start(term)
        screen = term.wait_for(lambda s: s.contains(LIST_TITLE) and s.contains(lines[12][1]),
                               what="the full list")
        shown = [screen.text(row, 17, 62).strip() for row in LIST_ROWS]
        self.assertEqual(shown, [d.strip() for _, d in lines[:len(shown)]], screen.dump())
        term.send("Escape")
        self.assertEqual(self.status(), 1)

    def test_a_hundred_of_a_hundred_and_one(self):
        for number in range(101):
            self.add_driver("DRV%03d.COM" % number, b"Driver %03d" % (100 - number))
        lines = self.listed()
        self.assertEqual(len(lines), 100)
        self.assertEqual(len(set(lines)), 100)
        self.assertEqual(self.picked(99), self.read(lines[-1][0]))
        self.assertEqual(self.picked(0), self.read(lines[0][0]))

    def test_no_drivers_is_an_empty_list(self):
        self.assertEqual(self.listed(), [])
        self.assertEqual(os.listdir(self.folder), ["tovren-setup"])

    def test_dir_instead_of_the_programs_folder(self):
        other = os.path.join(self.work, "other")
        os.mkdir(other)
        self.add_driver("ONLY.COM", b"The only one", folder=other)
        self.add_driver("HERE.COM", b"Beside the program")
        self.assertEqual(self.listed("--dir", other), [("ONLY.COM", "The only one")])
        self.assertEqual(self.listed("--dir", "../other"), [("ONLY.COM", "The only one")])
        self.assertEqual(self.listed(), [("HERE.COM", "Beside the program")])
        status, out, err = self.command("--install", "only.com", "--dir", other)
        self.assertEqual((status, out, err), (0, b"", b""))
        with open(os.path.join(other, "TOVREN.COM"), "rb") as f:
            installed = f.read()
        with open(os.path.join(other, "ONLY.COM"), "rb") as f:
            self.assertEqual(installed, f.read())
        self.assertFalse(os.path.exists(self.path("TOVREN.COM")))

    def test_a_folder_that_cannot_be_read(self):
        with open(os.path.join(self.work, "file"), "wb"):
            pass
        for folder in ("missing", "file"):
            with self.subTest(folder=folder):
                for command in (["--list"], ["--install", "A.COM"]):
                    status, out, err = self.command(*command, "--dir", os.path.join(self.work, folder))
                    self.assertEqual((status, out), (1, b""))
                    self.assertIn(folder.encode(), err)

    @unittest.skipUnless(os.geteuid() == 0, needs.CAPABILITY + "root, to run as an unprivileged user")
    def test_a_current_folder_that_cannot_be_opened_is_no_matter(self):
        # Only the driver folder is worked on: a current folder its user may
        # not search (where the shell was left) must not stop either command.
        nobody = 65534
        os.chmod(self.work, 0o755)
        os.chown(self.folder, nobody, nobody)
        self.add_driver("ONLY.COM", b"The only one")
        locked = os.path.join(self.work, "locked")
        os.mkdir(locked)
        os.chmod(locked, 0)
        environment = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TZ="UTC")
        environment.pop("TERM", None)
        for arguments, expected in ((["--list"], b"ONLY.COM\tThe only one\n"),
                                    (["--list", "--dir", self.folder], b"ONLY.COM\tThe only one\n"),
                                    (["--install", "only.com"], b"")):
            with self.subTest(arguments=arguments):
                result = subprocess.run(["setsid", "-w", self.path("tovren-setup")] + arguments,
                                        cwd=locked, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=environment, timeout=30, user=nobody, group=nobody,
                                        extra_groups=[])
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (0, expected, b""))
        self.assertEqual(self.read("TOVREN.COM"), self.read("ONLY.COM"))

    def test_install_by_name_in_either_case(self):
        fixtures.add_twenty(self)
        source = self.path("D07.COM")
        os.utime(source, (1_000_000_000, 1_000_000_000))
        for name in ("D07.COM", "d07.com", "D07.com"):
            with self.subTest(name=name):
                if os.path.exists(self.path("TOVREN.COM")):
                    os.remove(self.path("TOVREN.COM"))
                status, out, err = self.command("--install", name)
                self.assertEqual((status, out, err), (0, b"", b""))
                self.assertEqual(self.read("TOVREN.COM"), self.read("D07.COM"))
                self.assertEqual(os.stat(self.path("TOVREN.COM")).st_mtime, 1_000_000_000)
                self.assertEqual(sorted(os.listdir(self.folder)),
                                 sorted(["tovren-setup", "TOVREN.COM"] +
                                        ["D%02d.COM" % n for n in range(1, 21)]))

    def test_a_name_that_is_not_a_driver(self):
        fixtures.add_twenty(self)
        self.add_driver("OTHER.COM", data=b"\xb8\x00\x4c\xcd\x21" + b"\0" * 60, description=None)
        for name in ("NOPE.COM", "OTHER.COM", "TOVREN.COM", "D07", "*.COM", "../prog/D07.COM", ""):
            with self.subTest(name=name):
                status, out, err = self.command("--install", name)
                self.assertEqual((status, out), (1, b""))
                self.assertIn(('"%s"' % name).encode(), err)
                self.assertFalse(os.path.exists(self.path("TOVREN.COM")))

    def test_a_read_only_installed_driver_is_kept(self):
        fixtures.add_twenty(self)
        self.add_driver("TOVREN.COM", b"The old driver")
        old = self.read("TOVREN.COM")
        os.chmod(self.path("TOVREN.COM"), 0o444)
        status, out, err = self.command("--install", "D01.COM")
        self.assertEqual((status, out), (1, b"Driver installation failed.\n"))
        self.assertEqual(err.decode(), "tovren-setup: %s: read-only, left as it is\n" % self.path("TOVREN.COM"))
        self.assertEqual(self.read("TOVREN.COM"), old)
        self.assertFalse(os.path.exists(self.path("TOVREN.$$$")))

    def in_namespace(self, script):
        """Runs `script` (sh) in a private mount namespace from the test's
        folder, with a tmpfs at ./disk; its output."""
        problem = namespace_problem()
        if problem:
            self.skipTest(problem)
        os.mkdir(os.path.join(self.work, "disk"))
        result = subprocess.run(["unshare", "-m", "sh", "-c", script], cwd=self.work,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=60)
        return result

    def test_a_full_disk(self):
        # A driver of 700 KB on a 1 MB disk: there is no room for its copy.
        big = make_driver(b"A big driver") + b"\x90" * 700_000
        with open(os.path.join(self.work, "BIG.COM"), "wb") as f:
            f.write(big)
        result = self.in_namespace(
            "mount -t tmpfs -o size=1m tovren-e2e disk && cp BIG.COM disk/ && "
            "prog/tovren-setup --install big.com --dir disk > out; echo $? > status; "
            "ls -A disk > listing")
        self.assertEqual(result.stderr.decode(), "tovren-setup: %s/TOVREN.$$$: No space left on device\n"
                         % os.path.join(self.work, "disk"))
        with open(os.path.join(self.work, "status")) as f:
            self.assertEqual(f.read().strip(), "1")
        with open(os.path.join(self.work, "out"), "rb") as f:
            self.assertEqual(f.read(), b"Driver installation failed.\n")
        with open(os.path.join(self.work, "listing")) as f:
            self.assertEqual(f.read().split(), ["BIG.COM"])

    def test_a_read_only_file_system_terminates_without_a_key(self):
        fixtures.add_twenty(self)
        # In a terminal, whose keys would answer a dialog: none is read and
        # nothing is drawn; the run ends at once with status 2.
        script = ("mount -t tmpfs -o size=4m tovren-e2e disk && cp -p prog/* disk/ && "
                  "mount -o remount,ro disk && disk/tovren-setup --install D03.COM > out.txt "
                  "2> err.txt; echo $? > status.tmp; ls -A disk > listing; mv status.tmp status")
        problem = namespace_problem()
        if problem:
            self.skipTest(problem)
        os.mkdir(os.path.join(self.work, "disk"))
        with open(os.path.join(self.work, "run"), "w") as f:
            f.write(script + "\n")
        term = self.terminal(folder=self.work)
        record = os.path.join(self.work, "pane")
        term.record(record)
        term.type("unshare -m sh run")
        status_file = os.path.join(self.work, "status")
        wait_until(lambda: os.path.exists(status_file), 20, "the program to end")
        term.stop_recording()
        with open(status_file) as f:
            self.assertEqual(f.read().strip(), "2")
        with open(os.path.join(self.work, "err.txt"), "rb") as f:
            err = f.read()
        # The dialog's answer, then the file that could not be made and why.
        self.assertEqual(err.decode().splitlines(), [
            "Installation terminated!",
            "tovren-setup: %s/TOVREN.$$$: Read-only file system" % os.path.join(self.work, "disk")])
        with open(os.path.join(self.work, "out.txt"), "rb") as f:
            self.assertEqual(f.read(), b"")
        with open(record, "rb") as f:
            sent = f.read()
        self.assertNotIn(b"\x1b[?1049h", sent)
        self.assertNotIn(b"disk error", sent)
        self.assertFalse(term.alternate_on())
        with open(os.path.join(self.work, "listing")) as f:
            self.assertNotIn("TOVREN.COM", f.read().split())


if __name__ == "__main__":
    unittest.main()
