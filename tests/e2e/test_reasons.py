"""Why a run failed, told on standard error: one line for each failure,
"tovren-setup: NAME: reason", in every mode, while standard output keeps
exactly the outcome messages it always had."""

import os
import subprocess
import unittest

from harness import ProgramTest, make_driver
from test_disk_error import namespace_problem
from test_options import USAGE

FAILED = b"Driver installation failed.\n"
FOUR_GIB = 4 * 1024 ** 3


class Reasons(ProgramTest):

    def setUp(self):
        super().setUp()
        self.add_driver("NEW.COM", b"The new driver")

    def install(self, *arguments):
        return self.command("--install", "NEW.COM", *arguments)

    def lines(self, err):
        return err.decode().splitlines()

    def test_a_read_only_installed_driver(self):
        self.add_driver("TOVREN.COM", b"The old driver")
        os.chmod(self.path("TOVREN.COM"), 0o444)
        status, out, err = self.install()
        self.assertEqual((status, out), (1, FAILED))
        self.assertEqual(self.lines(err),
                         ["tovren-setup: %s: read-only, left as it is" % self.path("TOVREN.COM")])
        # The interactive run's copy says the same.
        status, out = self.run_headless(b"\r")
        self.assertEqual((status, out), (1, FAILED))

    def test_every_temporary_name_taken(self):
        self.add_driver("TOVREN.COM", b"The old driver")
        taken = ["TOVREN.$$$"] + ["TOVREN.$%02d" % n for n in range(1, 16)]
        for name in taken:
            with open(self.path(name), "wb") as f:
                f.write(b"the user's own file")
        status, out, err = self.install()
        self.assertEqual((status, out), (1, FAILED))
        self.assertEqual(self.lines(err), [
            "tovren-setup: %s ... TOVREN.$15: every name for the temporary copy is taken"
            % self.path("TOVREN.$$$")])
        for name in taken:
            self.assertEqual(self.read(name), b"the user's own file")

    def test_a_source_larger_than_a_dos_file_can_be(self):
        self.add_driver("TOVREN.COM", b"The old driver")
        old = self.read("TOVREN.COM")
        big = self.path("BIG.COM")
        with open(big, "wb") as f:
            f.write(make_driver(b"A driver of 4 GiB and 4 KiB"))
            f.truncate(FOUR_GIB + 4096)  # sparse: no disk space taken
        status, out, err = self.command("--install", "BIG.COM")
        self.assertEqual((status, out), (1, FAILED))
        self.assertEqual(self.lines(err), [
            "tovren-setup: %s: more than the 4294967295 bytes a DOS file can hold" % big])
        self.assertEqual(self.read("TOVREN.COM"), old)
        self.assertEqual(sorted(os.listdir(self.folder)),
                         ["BIG.COM", "NEW.COM", "TOVREN.COM", "tovren-setup"])

    def test_a_failed_write_to_standard_output(self):
        with open("/dev/full", "wb") as full:
            for arguments in (["--list"], ["--help"], ["--version"]):
                with self.subTest(arguments=arguments):
                    result = subprocess.run([self.path("tovren-setup")] + arguments, cwd=self.folder,
                                            stdin=subprocess.DEVNULL, stdout=full,
                                            stderr=subprocess.PIPE, timeout=30)
                    self.assertEqual((result.returncode, self.lines(result.stderr)),
                                     (1, ["tovren-setup: standard output: No space left on device"]))
            # The interactive run's outcome message, keys from a file.
            with open(os.devnull, "rb") as keys:
                result = subprocess.run(["setsid", "-w", "./tovren-setup"], cwd=self.folder,
                                        stdin=keys, stdout=full, stderr=subprocess.PIPE, timeout=30)
            self.assertEqual((result.returncode, self.lines(result.stderr)),
                             (1, ["tovren-setup: standard output: No space left on device"]))

    def test_a_headless_run_ended_by_a_disk_error(self):
        problem = namespace_problem()
        if problem:
            self.skipTest(problem)
        disk = os.path.join(self.work, "disk")
        os.mkdir(disk)
        with open(os.path.join(self.work, "keys"), "wb") as f:
            f.write(b"\r")
        # Enter on the only driver, on a disk that is read-only: the dialog
        # has no screen, the keys end (Esc), and the run is terminated.
        script = ("mount -t tmpfs -o size=4m tovren-e2e disk && cp -p prog/* disk/ && "
                  "mount -o remount,ro disk && cd disk && "
                  "setsid -w ./tovren-setup < ../keys > ../out 2> ../err; echo $? > ../status")
        subprocess.run(["unshare", "-m", "sh", "-c", script], cwd=self.work,
                       stdin=subprocess.DEVNULL, timeout=60, check=True)
        with open(os.path.join(self.work, "status")) as f:
            self.assertEqual(f.read().strip(), "2")
        with open(os.path.join(self.work, "out"), "rb") as f:
            self.assertEqual(f.read(), b"")
        with open(os.path.join(self.work, "err"), "rb") as f:
            self.assertEqual(self.lines(f.read()),
                             ["tovren-setup: %s/TOVREN.$$$: Read-only file system" % disk])

    def test_names_that_do_not_print_are_quoted(self):
        """A planted name never reaches the terminal as controls: every
        message that carries one writes it in escape quoting (in place of
        its own quotes), and a plain name as it always was."""
        hostile = "x\x1b]2;PWNED\a\x1b[2J"
        shown = "x'$'\\033'']2;PWNED'$'\\a\\033''[2J"  # inside its own '...'
        folder = os.path.join(self.work, hostile)
        os.mkdir(folder)
        self.add_driver("NEW.COM", b"The new driver", folder=folder)
        self.add_driver("TOVREN.COM", b"The old driver", folder=folder)
        os.chmod(os.path.join(folder, "TOVREN.COM"), 0o444)
        work = self.work
        usage = USAGE.decode().rstrip("\n")
        # what, the arguments, status, standard error's lines
        cases = [
            ("a name that is no driver", ["--install", hostile],
             1, ["tovren-setup: '%s' is not a driver in %s" % (shown, self.folder)]),
            ("a plain name that is no driver", ["--install", "NONE.COM"],
             1, ["tovren-setup: \"NONE.COM\" is not a driver in %s" % self.folder]),
            ("a folder that is no folder", ["--list", "--dir", hostile + "/none"],
             1, ["tovren-setup: cannot read the folder '%s/none': No such file or directory" % shown]),
            ("a reason for a file in it", ["--install", "NEW.COM", "--dir", folder],
             1, ["tovren-setup: '%s/%s/TOVREN.COM': read-only, left as it is" % (work, shown)]),
            ("a line forged in an operand", ["--list", "a\ntovren-setup: /etc/shadow: installed"],
             1, ["tovren-setup: extra operand 'a'$'\\n''tovren-setup: /etc/shadow: installed'", usage]),
            ("an option with controls", ["--" + hostile],
             1, ["tovren-setup: unrecognized option '--%s'" % shown, usage]),
        ]
        for what, arguments, status, lines in cases:
            with self.subTest(what):
                got, out, err = self.command(*arguments)
                self.assertEqual(got, status)
                self.assertEqual(self.lines(err), lines)
                self.assertNotIn(b"\x1b", err)

        # The full-screen run says the same on the terminal it shows its
        # screen on: the window keeps its title, the screen is not cleared.
        term = self.terminal(folder=folder)
        term.type("clear; echo before; %s/tovren-setup --dir . > /dev/null" % self.folder)
        term.wait_for("Sound Drivers Available")
        term.send("Enter")
        screen = term.wait_for(lambda s: s.contains("read-only, left as it is"), what="the reason")
        self.assertIn("before", screen.lines()[0])
        self.assertIn("'%s/%s/TOVREN.COM'" % (work, shown), "".join(screen.lines()))
        self.assertNotEqual(term.query("#{pane_title}"), "PWNED")


if __name__ == "__main__":
    unittest.main()
