"""The installed driver is safe against whatever lies in the folder: files
and links under the temporary names, links planted by another user, runs
side by side, folder paths longer than PATH_MAX, a folder swapped for a link
while the list shows, and the flush to disk before the rename."""

import os
import re
import stat
import subprocess
import unittest

from harness import ProgramTest, bar_text, make_driver, wait_until
import needs  # noqa: E402  (found through the path harness sets)

ENTER = b"\x0d"
DOWN = b"\x00\x50"
NOBODY = 65534


def stop(run):
    """Ends a run that is still going (a test that failed while it ran)."""
    if run.poll() is None:
        run.kill()
        run.wait()


def temporaries(folder):
    """The names in `folder` that look like the copy's temporary files."""
    return sorted(n for n in os.listdir(folder) if n.upper().startswith("TOVREN.$"))


def snapshot(path):
    """What an object is: its kind, identity, times and (for a file) bytes."""
    info = os.lstat(path)
    data = None
    if stat.S_ISREG(info.st_mode):
        with open(path, "rb") as f:
            data = f.read()
    elif stat.S_ISLNK(info.st_mode):
        data = os.readlink(path)
    return (stat.S_IFMT(info.st_mode), stat.S_IMODE(info.st_mode), info.st_ino,
            info.st_nlink, info.st_mtime_ns, data)


class HostileFolder(ProgramTest):

    def setUp(self):
        super().setUp()
        self.driver = self.add_driver("A.COM", b"The one driver", mtime=1000000000)
        self.victim = os.path.join(self.work, "victim.txt")
        with open(self.victim, "wb") as f:
            f.write(b"somebody else's file, outside the folder")
        os.utime(self.victim, (1200000000, 1200000000))

    def assert_installed(self, source="A.COM", folder=None):
        folder = folder or self.folder
        installed = os.path.join(folder, "TOVREN.COM")
        self.assertTrue(stat.S_ISREG(os.lstat(installed).st_mode), "TOVREN.COM is no plain file")
        with open(installed, "rb") as f, open(os.path.join(folder, source), "rb") as g:
            self.assertEqual(f.read(), g.read())

    # ------------------------------------------------ the temporary names
    def test_objects_under_the_temporary_name(self):
        def symlink(path):
            os.symlink(self.victim, path)

        def hard_link(path):
            os.link(self.victim, path)

        def user_file(path):
            with open(path, "wb") as f:
                f.write(b"the user's own notes")

        def read_only(path):
            user_file(path)
            os.chmod(path, 0o444)

        cases = [
            ("symbolic link to a file outside", "TOVREN.$$$", symlink),
            ("hard link to a file outside", "TOVREN.$$$", hard_link),
            ("lower-case symbolic link", "tovren.$$$", symlink),
            ("the user's file", "TOVREN.$$$", user_file),
            ("a read-only file", "TOVREN.$$$", read_only),
            ("a directory", "TOVREN.$$$", lambda path: os.mkdir(path)),
            ("a FIFO", "TOVREN.$$$", lambda path: os.mkfifo(path)),
        ]
        for label, name, plant in cases:
            with self.subTest(label):
                for leftover in temporaries(self.folder) + ["TOVREN.COM"]:
                    path = self.path(leftover)
                    if os.path.isdir(path) and not os.path.islink(path):
                        os.rmdir(path)
                    elif os.path.lexists(path):
                        os.remove(path)
                planted = self.path(name)
                plant(planted)
                before = snapshot(planted)
                victim = snapshot(self.victim)
                status, out = self.run_headless(ENTER)
                self.assertEqual((status, out), (1, b""))
                self.assert_installed()
                self.assertEqual(snapshot(planted), before)
                self.assertEqual(snapshot(self.victim), victim)
                self.assertEqual(temporaries(self.folder), [name])

    @unittest.skipUnless(os.geteuid() == 0, needs.CAPABILITY + "root, to run as an unprivileged user")
    def test_root_and_a_link_planted_by_another_user(self):
        os.chmod(self.work, 0o755)
        os.chown(self.folder, NOBODY, NOBODY)
        os.chmod(self.victim, 0o644)
        victim = snapshot(self.victim)
        # The other user plants links under every name the copy might use.
        names = ["TOVREN.$$$", "tovren.$01", "TOVREN.$02", "TOVREN.COM"]
        script = "; ".join("ln -s %s '%s'" % (self.victim, n) for n in names)
        subprocess.run(["sh", "-c", script], cwd=self.folder, check=True,
                       user=NOBODY, group=NOBODY, extra_groups=[])
        planted = {n: snapshot(self.path(n)) for n in names[:3]}
        status, out = self.run_headless(ENTER)
        self.assertEqual((status, out), (1, b""))
        self.assert_installed()
        self.assertEqual(snapshot(self.victim), victim)
        self.assertEqual({n: snapshot(self.path(n)) for n in names[:3]}, planted)
        self.assertEqual(sorted(os.listdir(self.work)), ["keys", "prog", "victim.txt"])

    # ------------------------------------------------------ side by side
    def test_runs_side_by_side(self):
        os.remove(self.driver)
        sizes = {"SMALL.COM": 3000, "MIDDLE.COM": 6 * 1024 * 1024, "LARGE.COM": 40 * 1024 * 1024}
        drivers = {}
        for number, (name, size) in enumerate(sorted(sizes.items())):
            data = bytearray(make_driver(b"Driver %d" % number))
            data += bytes([0x41 + number]) * (size - len(data))
            self.add_driver(name, None, data=bytes(data))
            drivers[name] = bytes(data)
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TZ="UTC")
        env.pop("TERM", None)
        for instances in (2, 3, 3, 2):
            with self.subTest(instances=instances):
                runs = []
                for index in range(instances):
                    keys = os.path.join(self.work, "keys%d" % index)
                    with open(keys, "wb") as f:
                        f.write(DOWN * index + ENTER)
                    keys_in = open(keys, "rb")
                    self.addCleanup(keys_in.close)
                    runs.append(subprocess.Popen(["setsid", "-w", "./tovren-setup"], cwd=self.folder,
                                                 stdin=keys_in, stdout=subprocess.PIPE,
                                                 stderr=subprocess.PIPE, env=env))
                    self.addCleanup(stop, runs[-1])
                results = [(run.wait(timeout=120), run.stdout.read()) for run in runs]
                for run in runs:
                    run.stdout.close()
                    run.stderr.close()
                # Every run installed its driver whole, and said nothing.
                self.assertEqual(results, [(1, b"")] * instances)
                installed = self.read("TOVREN.COM")
                self.assertIn(installed, drivers.values(),
                              "TOVREN.COM is no one driver (%d bytes)" % len(installed))
                self.assertEqual(temporaries(self.folder), [])

    # ------------------------------------------------ long folder paths
    def deep_folder(self):
        """A folder below self.work whose path is longer than PATH_MAX: its
        components, and a descriptor of it."""
        parts = []
        fd = os.open(self.work, os.O_RDONLY | os.O_DIRECTORY)
        length = len(self.work)
        while length <= 4096 + 200:
            part = "d" * 200
            os.mkdir(part, dir_fd=fd)
            next_fd = os.open(part, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = next_fd
            parts.append(part)
            length += 201
        self.addCleanup(os.close, fd)
        return parts, fd

    def run_in(self, parts, command, executable=None):
        def enter():
            os.chdir(self.work)
            for part in parts:
                os.chdir(part)
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TZ="UTC")
        env.pop("TERM", None)
        with open(os.path.join(self.work, "keys"), "wb") as f:
            f.write(ENTER)
        with open(os.path.join(self.work, "keys"), "rb") as keys_in:
            result = subprocess.run(command, executable=executable, preexec_fn=enter,
                                    stdin=keys_in, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, env=env, timeout=60)
        return result.returncode, result.stdout

    def test_started_in_a_folder_longer_than_path_max(self):
        parts, deep = self.deep_folder()
        root_had = os.path.lexists("/TOVREN.COM")
        status, out = self.run_in(parts, [self.path("tovren-setup")])
        self.assertEqual((status, out), (1, b""))
        self.assert_installed()
        self.assertNotIn("TOVREN.COM", os.listdir(deep))
        self.assertEqual(os.path.lexists("/TOVREN.COM"), root_had)

    def deep_program(self):
        """The program and one driver in a folder longer than PATH_MAX."""
        parts, deep = self.deep_folder()
        with open(self.path("tovren-setup"), "rb") as f:
            program = f.read()
        fd = os.open("tovren-setup", os.O_WRONLY | os.O_CREAT, 0o755, dir_fd=deep)
        os.write(fd, program)
        os.close(fd)
        fd = os.open("A.COM", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=deep)
        os.write(fd, make_driver(b"Deep driver"))
        os.close(fd)
        return parts, deep

    def test_loaded_by_its_path_from_a_folder_longer_than_path_max(self):
        # The path it was started by names the folder without any length
        # limit: the installation happens there and nowhere else.
        parts, deep = self.deep_program()
        root_had = os.path.lexists("/TOVREN.COM")
        status, out = self.run_in(parts, ["./tovren-setup"])
        self.assertEqual((status, out), (1, b""))
        self.assertEqual(sorted(os.listdir(deep)), ["A.COM", "TOVREN.COM", "tovren-setup"])
        fd = os.open("TOVREN.COM", os.O_RDONLY, dir_fd=deep)
        try:
            self.assertEqual(os.read(fd, 4096), make_driver(b"Deep driver"))
        finally:
            os.close(fd)
        self.assertFalse(os.path.lexists(self.path("TOVREN.COM")))
        self.assertEqual(os.path.lexists("/TOVREN.COM"), root_had)

    def test_by_its_bare_name_in_a_folder_longer_than_path_max(self):
        # A bare name stands in the current folder, which has no path to
        # give: the installation happens there all the same.
        parts, deep = self.deep_program()
        status, out = self.run_in(parts, ["tovren-setup"], executable="./tovren-setup")
        self.assertEqual((status, out), (1, b""))
        self.assertEqual(sorted(os.listdir(deep)), ["A.COM", "TOVREN.COM", "tovren-setup"])

    def test_loaded_from_a_folder_that_cannot_be_resolved(self):
        # Started under a path that is not its own, the program can only
        # ask the kernel where it lies, and that path is too long to have.
        parts, deep = self.deep_program()
        root_had = os.path.lexists("/TOVREN.COM")
        status, out = self.run_in(parts, ["./setup"], executable="./tovren-setup")
        # Never another folder in its place: a clear message, nothing touched.
        self.assertEqual((status, out), (1, b"Setup cannot open the folder it was loaded from.\n"))
        self.assertEqual(sorted(os.listdir(deep)), ["A.COM", "tovren-setup"])
        self.assertFalse(os.path.lexists(self.path("TOVREN.COM")))
        self.assertEqual(os.path.lexists("/TOVREN.COM"), root_had)

    # ------------------------------------- a folder swapped during the list
    def test_folder_swapped_for_a_link_while_the_list_shows(self):
        other = os.path.join(self.work, "other")
        os.mkdir(other)
        self.add_driver("A.COM", b"The other folder's driver", folder=other)
        for folder in (self.folder, other):
            with open(os.path.join(folder, "TOVREN.COM"), "wb") as f:
                f.write(b"old driver")
        real = self.folder + ".real"
        # Started in the program's folder (C:\), and from its parent (C:\PROG).
        for start, command in ((self.folder, "./tovren-setup"), (self.work, "prog/tovren-setup")):
            with self.subTest(start=start):
                if os.path.islink(self.folder):
                    os.remove(self.folder)
                    os.rename(real, self.folder)
                for folder in (self.folder, other):
                    with open(os.path.join(folder, "TOVREN.COM"), "wb") as f:
                        f.write(b"old driver")
                other_before = {n: snapshot(os.path.join(other, n)) for n in os.listdir(other)}
                term = self.terminal(folder=start)
                status_file = os.path.join(self.work, "status")
                if os.path.exists(status_file):
                    os.remove(status_file)
                term.type("%s > %s/out.txt; echo $? > %s" % (command, self.work, status_file))
                term.wait_for(lambda s: bar_text(s) == "The one driver", what="the list")
                os.rename(self.folder, real)
                os.symlink(other, self.folder)
                term.send("Enter")
                wait_until(lambda: os.path.exists(status_file) and os.path.getsize(status_file) > 0,
                           what="the program to end")
                with open(status_file) as f:
                    self.assertEqual(int(f.read()), 1)
                self.assert_installed(folder=real)
                self.assertEqual({n: snapshot(os.path.join(other, n)) for n in os.listdir(other)},
                                 other_before)
                term.close()

    # ---------------------------------------------------- durable replace
    def test_the_copy_is_flushed_before_the_rename(self):
        needs.tool("strace", "strace")
        trace = os.path.join(self.work, "trace")
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TZ="UTC")
        env.pop("TERM", None)
        # The leak checker cannot run under a tracer.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        with open(os.path.join(self.work, "keys"), "wb") as f:
            f.write(ENTER)
        with open(os.path.join(self.work, "keys"), "rb") as keys_in:
            result = subprocess.run(["strace", "-f", "-o", trace, "-e",
                                     "trace=openat,fsync,fdatasync,close,rename,renameat,renameat2",
                                     "setsid", "-w", "./tovren-setup"],
                                    cwd=self.folder, stdin=keys_in, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, env=env, timeout=60)
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assert_installed()
        with open(trace) as f:
            calls = [line.split(None, 1)[1] for line in f if " " in line]
        created = [i for i, c in enumerate(calls) if '"TOVREN.$$$"' in c and "O_EXCL" in c and "openat(" in c]
        self.assertEqual(len(created), 1, calls[-30:])
        fd = re.search(r"= (\d+)$", calls[created[0]].strip()).group(1)
        renamed = [i for i, c in enumerate(calls) if c.startswith("rename") and '"TOVREN.COM"' in c]
        self.assertEqual(len(renamed), 1, calls[-30:])
        between = calls[created[0] + 1:renamed[0]]
        flushes = [i for i, c in enumerate(between) if re.match(r"f(data)?sync\(%s\)" % fd, c)]
        closes = [i for i, c in enumerate(between) if re.match(r"close\(%s\)" % fd, c)]
        self.assertTrue(flushes and closes and flushes[0] < closes[0],
                        "no flush of the copy before its close and rename: %s" % between)
        after = calls[renamed[0] + 1:]
        self.assertTrue(any(re.match(r"f(data)?sync\(", c) for c in after),
                        "the folder is not flushed after the rename: %s" % after)


if __name__ == "__main__":
    unittest.main()
