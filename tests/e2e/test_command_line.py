"""The Linux program's command line and its own folder: --help and
--version answer on standard output without a screen or a file touched, an
operand is refused before any key is read, and a symbolic link to the
program in a driver folder works on that folder when started by its path;
started by its name through PATH, the program works on the current folder."""

import os
import shutil
import subprocess
import unittest

import fixtures
from harness import SANITIZE, ProgramTest, whole_selection_screen
import needs  # noqa: E402  (found through the path harness sets)
from test_options import USAGE, version_text

LIST_TITLE = "Sound Drivers Available"
HELP_START = b"Usage: tovren-setup"
VERSION = version_text()


class Options(ProgramTest):

    def setUp(self):
        super().setUp()
        fixtures.add_twenty(self)

    def listing(self):
        return sorted(os.listdir(self.folder))

    def run_in_terminal(self, arguments):
        """Runs the program with `arguments` in tmux, output to out.txt and
        err.txt; (status, the screen after, the bytes the pane was sent)."""
        term = self.terminal()
        record = os.path.join(self.work, "pane")
        term.record(record)
        term.type("./tovren-setup %s > out.txt 2> err.txt; echo $? > status.tmp; mv status.tmp status"
                  % arguments)
        status = self.status()
        term.type("echo finished")
        screen = term.wait_for("finished")
        term.stop_recording()
        with open(record, "rb") as f:
            sent = f.read()
        return status, screen, sent

    def check_quiet(self, arguments, expected):
        before = self.listing()
        status, screen, sent = self.run_in_terminal(arguments)
        self.assertEqual(status, 0)
        out = self.read("out.txt")
        self.assertTrue(expected(out), out)
        self.assertEqual(self.read("err.txt"), b"")
        # No screen: the pane never left the shell's screen, and nothing of
        # the program reached it.
        self.assertNotIn(b"\x1b[?1049h", sent)
        self.assertNotIn(LIST_TITLE.encode(), sent)
        self.assertFalse(screen.contains(LIST_TITLE), screen.dump())
        # No file made or changed beside the ones the shell wrote.
        self.assertEqual(self.listing(), sorted(before + ["out.txt", "err.txt", "status"]))

    def test_help(self):
        self.check_quiet("--help", lambda out: out.startswith(HELP_START) and b"Exit status" in out)

    def test_version(self):
        self.check_quiet("--version", lambda out: out == VERSION)

    def test_the_first_of_them_counts(self):
        self.check_quiet("--version --help", lambda out: out == VERSION)

    def test_version_on_the_terminal(self):
        term = self.terminal()
        term.type("./tovren-setup --version; echo status=$?")
        screen = term.wait_for("status=0")
        self.assertTrue(screen.contains(VERSION.decode().splitlines()[0]), screen.dump())
        self.assertFalse(term.alternate_on())

    def test_no_file_is_opened(self):
        needs.tool("strace", "strace")
        if SANITIZE:
            self.skipTest("the sanitizer runtime opens files of its own (and stops under ptrace)")
        for option in ("--help", "--version"):
            with self.subTest(option=option):
                trace = os.path.join(self.work, "trace")
                subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e", "trace=open,openat,creat",
                                "./tovren-setup", option], cwd=self.folder,
                               stdout=subprocess.DEVNULL, check=True)
                with open(trace) as f:
                    opened = [line for line in f if "= -1" not in line]
                # Only what the loader opens to start any program: the
                # shared libraries and their cache, read-only.
                for line in opened:
                    self.assertIn("O_RDONLY", line, line)
                    self.assertRegex(line, r'"(/etc/ld\.so\.cache|/(usr/)?lib[^"]*\.so[^"]*)"', line)

    def test_an_operand_is_refused_before_any_key_is_read(self):
        # Enter waits on standard input: read, it would install a driver.
        key_file = os.path.join(self.work, "keys")
        with open(key_file, "wb") as f:
            f.write(b"\r")
        with open(key_file, "rb") as keys:
            result = subprocess.run(["setsid", "-w", "./tovren-setup", "/?", "extra"],
                                    cwd=self.folder, stdin=keys, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (1, b"", b"tovren-setup: extra operand '/?'\n" + USAGE))
        self.assertFalse(os.path.exists(self.path("TOVREN.COM")))


class ProgramFolder(ProgramTest):
    """The program in a bin folder of its own, linked into driver folders."""

    def setUp(self):
        super().setUp()
        self.bin = os.path.join(self.work, "bin")
        os.mkdir(self.bin)
        self.program = os.path.join(self.bin, "tovren-setup")
        shutil.move(self.path("tovren-setup"), self.program)
        os.symlink(self.program, self.path("tovren-setup"))
        self.descriptions = fixtures.add_twenty(self)

    def installed_first(self):
        """The driver that Enter on the first entry installs."""
        for name in os.listdir(self.folder):
            if name.endswith(".COM") and name != "TOVREN.COM":
                data = self.read(name)
                if data[12:12 + len(self.descriptions[0])] == self.descriptions[0]:
                    return data
        self.fail("no driver has the first description")

    def run_shell(self, command, cwd, path):
        key_file = os.path.join(self.work, "keys")
        with open(key_file, "wb") as f:
            f.write(b"\x0d")
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TZ="UTC", PATH=path)
        env.pop("TERM", None)
        with open(key_file, "rb") as keys:
            return subprocess.run(["setsid", "-w", "bash", "-c", command], cwd=cwd, stdin=keys,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                  timeout=30)

    def test_started_as_dot_slash_in_a_terminal(self):
        term = self.terminal()
        self.start(term)
        screen = term.wait_for(whole_selection_screen, what="the whole selection screen")
        self.assertTrue(screen.contains(self.descriptions[0].decode("cp437")), screen.dump())
        term.send("Enter")
        self.assertEqual(self.status(), 1)
        self.assertEqual(self.read("TOVREN.COM"), self.installed_first())
        self.assertFalse(os.path.exists(os.path.join(self.bin, "TOVREN.COM")))

    def test_a_driver_folder_on_path_needs_dir_from_elsewhere(self):
        # Found through PATH, the program works on the current folder, not
        # on the PATH entry that holds it (nor the link's target folder).
        elsewhere = os.path.join(self.work, "elsewhere")
        os.mkdir(elsewhere)
        search = self.folder + ":" + os.environ.get("PATH", "/usr/bin:/bin")
        result = self.run_shell("tovren-setup", elsewhere, search)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (1, b"No sound drivers found.\n", b""))
        self.assertFalse(os.path.exists(self.path("TOVREN.COM")))
        self.assertEqual(os.listdir(elsewhere), [])
        result = self.run_shell("tovren-setup --dir " + self.folder, elsewhere, search)
        self.assertEqual((result.returncode, result.stdout), (1, b""), result.stderr)
        self.assertEqual(self.read("TOVREN.COM"), self.installed_first())
        self.assertEqual(os.listdir(elsewhere), [])

    def test_query_works_on_the_folder_the_program_would_install_in(self):
        # Installed by Enter through the link, TOVREN.COM is found again
        # through the link and by --dir, whatever its own date; by the bare
        # name the current folder is asked, which has none.
        path = os.environ.get("PATH", "/usr/bin:/bin")
        result = self.run_shell("./tovren-setup", self.folder, path)
        self.assertEqual(result.returncode, 1, result.stderr)
        os.utime(self.path("TOVREN.COM"), (1e9, 1e9))
        listed = self.run_shell("./tovren-setup --list", self.folder, path).stdout.splitlines()
        first = [line for line in listed if line.endswith(b"\t" + self.descriptions[0])]
        self.assertEqual(len(first), 1, listed)
        elsewhere = os.path.join(self.work, "elsewhere")
        os.mkdir(elsewhere)
        for command, cwd in (("./tovren-setup --query", self.folder),
                             ("tovren-setup --query --dir " + self.folder, elsewhere)):
            with self.subTest(command):
                result = self.run_shell(command, cwd, self.bin + ":" + path)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (0, first[0] + b"\n", b""))
        result = self.run_shell("tovren-setup --query", elsewhere, self.bin + ":" + path)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (1, b"", b"tovren-setup: %s: no TOVREN.COM installed\n" % elsewhere.encode()))

    def test_a_name_that_is_not_the_program_falls_back_to_its_own_folder(self):
        # argv[0] names a file that is not the program: its real folder (bin,
        # without drivers) holds.
        with open(self.path("README"), "wb") as f:
            f.write(b"not the program")
        result = self.run_shell("exec -a ./README ./tovren-setup", self.folder,
                                os.environ.get("PATH", "/usr/bin:/bin"))
        self.assertEqual((result.returncode, result.stdout), (1, b"No sound drivers found.\n"))
        self.assertFalse(os.path.exists(self.path("TOVREN.COM")))


if __name__ == "__main__":
    unittest.main()
