"""Which folder the Linux program works on.  Run by its bare name (found
through PATH, as an installed program is), it works on the current folder;
run by a path (./tovren-setup, a symbolic link in a driver folder), on the
folder of that path; with --dir, the full-screen run too works on the
folder named, whatever the current folder is."""

import os
import re
import shutil
import subprocess
import unittest

import fixtures
from harness import SOURCE, ProgramTest, wait_until, whole_selection_screen
import needs  # noqa: E402  (found through the path harness sets)

ENTER = b"\r"


class WorkingFolder(ProgramTest):
    """The program alone in a bin folder, put on PATH; drivers in "game"
    and in "sound" beside it."""

    def setUp(self):
        super().setUp()
        self.bin = os.path.join(self.work, "bin")
        os.mkdir(self.bin)
        self.program = os.path.join(self.bin, "tovren-setup")
        shutil.move(self.path("tovren-setup"), self.program)
        self.search = self.bin + ":" + os.environ.get("PATH", "/usr/bin:/bin")
        self.game = os.path.join(self.work, "game")
        self.sound = os.path.join(self.work, "sound")
        os.mkdir(self.game)
        os.mkdir(self.sound)
        self.game_first = fixtures.add_twenty(self, folder=self.game)[0]
        self.add_driver("ZETA.COM", b"Sound folder, second", folder=self.sound)
        self.add_driver("ALPHA.COM", b"Sound folder, first", folder=self.sound)

    def first_driver(self, folder, description):
        """The bytes of the driver in `folder` described `description`."""
        for name in os.listdir(folder):
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()
            if data[12:12 + len(description)] == description and name != "TOVREN.COM":
                return data
        self.fail("no driver in %s is described %r" % (folder, description))

    def installed(self, folder):
        path = os.path.join(folder, "TOVREN.COM")
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def headless(self, command, cwd, keys=ENTER, **extra):
        """`command` run by a shell without a terminal in `cwd`, with PATH
        leading to the bin folder and `keys` on standard input; (status,
        stdout, stderr)."""
        key_file = os.path.join(self.work, "keys")
        with open(key_file, "wb") as f:
            f.write(keys)
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TZ="UTC", PATH=self.search)
        env.pop("TERM", None)
        with open(key_file, "rb") as stdin:
            result = subprocess.run(["setsid", "-w", "bash", "-c", command], cwd=cwd, stdin=stdin,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                    timeout=30, **extra)
        return result.returncode, result.stdout, result.stderr

    def check_installed_only_in(self, folder, description):
        self.assertEqual(self.installed(folder), self.first_driver(folder, description))
        for other in (self.bin, self.game, self.sound, self.folder):
            if other != folder:
                self.assertIsNone(self.installed(other), other)

    def test_by_its_name_from_path_headless(self):
        self.assertEqual(self.headless("tovren-setup", self.game), (1, b"", b""))
        self.check_installed_only_in(self.game, self.game_first)

    def test_by_its_name_from_path_in_a_terminal(self):
        term = self.terminal(env={"PATH": self.search}, folder=self.game)
        status = os.path.join(self.work, "status")
        term.type("tovren-setup > ../out; echo $? > ../status.tmp; mv ../status.tmp ../status")
        screen = term.wait_for(whole_selection_screen, what="the whole selection screen")
        self.assertTrue(screen.contains(self.game_first.decode("cp437")), screen.dump())
        term.send("Enter")
        wait_until(lambda: os.path.exists(status), what="the program to end")
        with open(status) as f:
            self.assertEqual(f.read().strip(), "1")
        self.check_installed_only_in(self.game, self.game_first)

    def test_by_its_name_in_a_folder_without_drivers(self):
        empty = os.path.join(self.work, "empty")
        os.mkdir(empty)
        self.assertEqual(self.headless("tovren-setup", empty), (1, b"No sound drivers found.\n", b""))
        self.assertEqual(os.listdir(empty), [])

    def test_by_a_path_the_folder_of_that_path(self):
        # Started from "game", which has drivers of its own: a link in
        # "sound", by a relative and by an absolute path, and a copy in
        # "sound" as ./tovren-setup there, each work on "sound".
        os.symlink(self.program, os.path.join(self.sound, "tovren-setup"))
        for command, cwd in (("../sound/tovren-setup", self.game),
                             (os.path.join(self.sound, "tovren-setup"), self.game),
                             ("./tovren-setup", self.sound)):
            with self.subTest(command=command):
                self.assertEqual(self.headless(command, cwd), (1, b"", b""))
                self.check_installed_only_in(self.sound, b"Sound folder, first")
                os.remove(os.path.join(self.sound, "TOVREN.COM"))
        os.remove(os.path.join(self.sound, "tovren-setup"))
        shutil.copy2(self.program, os.path.join(self.sound, "tovren-setup"))
        self.assertEqual(self.headless("./tovren-setup", self.sound), (1, b"", b""))
        self.check_installed_only_in(self.sound, b"Sound folder, first")

    def test_dir_for_the_full_screen_run(self):
        # Any folder name, 8.3 or not, relative or absolute.
        long_name = os.path.join(self.work, "Sound drivers, long name")
        os.rename(self.sound, long_name)
        for command in ("tovren-setup --dir '../Sound drivers, long name'",
                        "tovren-setup --dir='%s'" % long_name):
            with self.subTest(command=command):
                self.assertEqual(self.headless(command, self.game), (1, b"", b""))
                self.assertEqual(self.installed(long_name),
                                 self.first_driver(long_name, b"Sound folder, first"))
                self.assertIsNone(self.installed(self.game))
                os.remove(os.path.join(long_name, "TOVREN.COM"))

    @unittest.skipUnless(os.geteuid() == 0, needs.CAPABILITY + "root, to run as an unprivileged user")
    def test_dir_in_a_current_folder_that_cannot_be_opened(self):
        # The folder --dir names is drive C: itself: a current folder the
        # user may not even search does not stop the full-screen run.
        nobody = 65534
        os.chmod(self.work, 0o755)
        os.chmod(self.bin, 0o755)
        os.chown(self.sound, nobody, nobody)
        locked = os.path.join(self.work, "locked")
        os.mkdir(locked)
        os.chmod(locked, 0)
        status = self.headless("tovren-setup --dir " + self.sound, locked, user=nobody, group=nobody)
        self.assertEqual(status, (1, b"", b""))
        self.check_installed_only_in(self.sound, b"Sound folder, first")

    def test_help_ends_with_the_home_page_of_the_package(self):
        with open(os.path.join(SOURCE, "debian", "control")) as f:
            homepage = re.search(r"(?m)^Homepage: (\S+)$", f.read())
        self.assertIsNotNone(homepage, "the package has no Homepage")
        status, out, err = self.headless("tovren-setup --help", self.game)
        self.assertEqual((status, err), (0, b""))
        self.assertTrue(homepage.group(1))
        self.assertEqual(out.decode().splitlines()[-1],
                         "Report bugs on the home page: " + homepage.group(1))


if __name__ == "__main__":
    unittest.main()
