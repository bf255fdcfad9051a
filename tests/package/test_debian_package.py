"""The Debian package as a packager builds it and a user gets it: the
source package built with `dpkg-buildpackage -us -uc` in a clean Debian 12
chroot that holds nothing but the build dependencies of debian/control (the
unit tests run during the build), as a normal user; the whole test suite run
there, where every test that wants a tool the chroot lacks skips and says
so; the .deb's files and dependencies, lintian's verdict (pedantic too) and
hardening-check's; the .deb installed with apt and tovren-setup run from PATH
as a normal user, with --list and --install and as the picker in tmux; and
a second build, from another folder under another umask and later, giving
the same bytes."""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import chroots  # noqa: E402
import harness  # noqa: E402
import needs  # noqa: E402
from sources import VERSION, VERSION_LINE, build_depends, copy_source  # noqa: E402

SUITE = "bookworm"
DEB = "tovren-setup_%s_amd64.deb" % VERSION
DBGSYM = "tovren-setup-dbgsym_%s_amd64.deb" % VERSION
CHANGES = "tovren-setup_%s_amd64.changes" % VERSION
# The unpacked source's folder, as dpkg-source names it.
UNPACKED = "tovren-setup-" + VERSION
BUILDER = "builder"
USER = "tester"
FIRST = "/build/first"
SECOND = "/srv/elsewhere/again"
# What lintian --pedantic still says, each explained in docs/packaging.md.
LINTIAN_LEFT = {
    "I: tovren-setup: spelling-error-in-binary occured occurred [usr/bin/tovren-setup]",
}


def parallel():
    return max(1, min(4, os.cpu_count() or 1))


class DebianPackage(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if subprocess.run(["dpkg", "--print-architecture"], stdout=subprocess.PIPE,
                          text=True).stdout.strip() != "amd64":
            needs.capability("an amd64 machine (the package's name and the chroot are amd64)")
        for program, package in (("lintian", "lintian"), ("hardening-check", "devscripts"),
                                 ("dpkg-deb", "dpkg"), ("tmux", "tmux")):
            needs.tool(program, package)
        cls.times = {}
        started = time.monotonic()
        tar = chroots.tarball(SUITE, "buildd", build_depends())
        cls.times["chroot"] = time.monotonic() - started
        cls.chroot = chroots.Chroot(tar)
        try:
            cls.build_twice()
        except BaseException:
            cls.chroot.close()
            raise
        # The upload: the .changes and every file it names.
        cls.out = tempfile.mkdtemp(prefix="tovren-deb-")
        first = cls.chroot.path(FIRST)
        for name in os.listdir(first):
            if os.path.isfile(os.path.join(first, name)):
                shutil.copy(os.path.join(first, name), cls.out)
        print("\nchroot %.0f s, first build %.0f s, second build %.0f s"
              % (cls.times["chroot"], cls.times["first"], cls.times["second"]))

    @classmethod
    def build_twice(cls):
        chroot = cls.chroot
        for user in (BUILDER, USER):
            chroot.add_user(user)
        copy_source(chroot.path("/build/source"))
        chroot.run("mkdir -p %s %s && chown %s: %s %s" % (FIRST, os.path.dirname(SECOND),
                                                           BUILDER, FIRST, os.path.dirname(SECOND)))
        options = {"DEB_BUILD_OPTIONS": "parallel=%d" % parallel()}
        started = time.monotonic()
        _, cls.first_log = chroot.run(
            "umask 022 && cp -r /build/source %s/%s && cd %s/%s && dpkg-buildpackage -us -uc"
            % (FIRST, UNPACKED, FIRST, UNPACKED), user=BUILDER, env=options)
        cls.times["first"] = time.monotonic() - started
        started = time.monotonic()
        # Another folder (another depth, another name), umask 077 (the
        # copied sources and all the build writes are private), and later.
        chroot.run("mkdir -p %s && umask 077 && cp -r /build/source %s/%s && "
                   "cd %s/%s && dpkg-buildpackage -us -uc"
                   % (SECOND, SECOND, UNPACKED, SECOND, UNPACKED), user=BUILDER, env=options)
        cls.times["second"] = time.monotonic() - started

    @classmethod
    def tearDownClass(cls):
        cls.chroot.close()
        shutil.rmtree(cls.out, ignore_errors=True)

    def deb(self, name=DEB):
        return os.path.join(self.out, name)

    def dpkg_deb(self, *arguments):
        return subprocess.run(["dpkg-deb"] + list(arguments), stdout=subprocess.PIPE, text=True,
                              check=True).stdout

    # --------------------------------------------------------- the build
    def test_the_unit_tests_ran_during_the_build(self):
        log = self.first_log
        self.assertIn("dh_auto_test", log)
        self.assertRegex(log, r"100% tests passed, 0 tests failed out of [1-9][0-9]+")
        ran = [line for line in log.splitlines() if " Test #" in line]
        self.assertTrue(ran)
        self.assertFalse([line for line in ran if "e2e." in line or "dos." in line], ran)

    def test_a_second_build_elsewhere_gives_the_same_bytes(self):
        for name in (DEB, DBGSYM):
            with self.subTest(name):
                first = self.chroot.path(os.path.join(FIRST, name))
                second = self.chroot.path(os.path.join(SECOND, name))
                with open(first, "rb") as a, open(second, "rb") as b:
                    same = a.read() == b.read()
                if not same:
                    listing = [self.dpkg_deb("-c", p) for p in (first, second)]
                    self.fail("%s differs between the builds:\n%s\n---\n%s" % (name, *listing))

    def test_the_whole_suite_in_the_chroot_passes_or_says_what_it_lacks(self):
        # The chroot has the build dependencies only: no tmux, DOSBox, qemu,
        # strace.  Each test needing one must skip, naming it, never fail.
        build = "%s/%s/obj-x86_64-linux-gnu" % (FIRST, UNPACKED)
        junit = "/tmp/suite.xml"
        status, output = self.chroot.run(
            "ctest --test-dir %s -LE '^package$' -j%d --output-junit %s" % (build, parallel(), junit),
            user=BUILDER, check=False, timeout=3600)
        cases = list(ElementTree.parse(self.chroot.path(junit)).getroot().iter("testcase"))
        failed = [c.get("name") for c in cases if c.get("status") not in ("run", "notrun")]
        self.assertEqual(failed, [], output[-8000:])
        self.assertEqual(status, 0, output[-8000:])
        skipped = {c.get("name"): c.findtext("system-out") or "" for c in cases
                   if c.get("status") == "notrun"}
        for name in ("e2e.test_picker", "dos.test_dos_setup"):
            self.assertIn(name, skipped)
        self.assertIn("missing tool: tmux", skipped["e2e.test_picker"])
        self.assertIn("missing tool: dosbox", skipped["dos.test_dos_setup"])

    # ----------------------------------------------------------- the .deb
    def test_files_and_dependencies(self):
        listing = self.dpkg_deb("-c", self.deb())
        files = {line.split()[-1]: line.split()[0] for line in listing.splitlines()}
        for path, mode in [("./usr/bin/tovren-setup", "-rwxr-xr-x"),
                           ("./usr/share/man/man1/tovren-setup.1.gz", "-rw-r--r--"),
                           ("./usr/share/doc/tovren-setup/copyright", "-rw-r--r--"),
                           ("./usr/share/doc/tovren-setup/changelog.gz", "-rw-r--r--"),
                           ("./usr/share/tovren-setup/dos/SETUP.EXE", "-rw-r--r--"),
                           ("./usr/share/tovren-setup/drivers/DAC16.COM", "-rw-r--r--")]:
            self.assertEqual(files.get(path), mode, path)
        # The guide, compressed by dh_compress once it outgrows 4 KiB.
        self.assertEqual([files.get(p) for p in files
                          if p in ("./usr/share/doc/tovren-setup/README",
                                   "./usr/share/doc/tovren-setup/README.gz")], ["-rw-r--r--"])
        self.assertEqual(len([p for p in files if p.startswith("./usr/share/tovren-setup/drivers/")
                              and p.endswith(".COM")]), 23)
        self.assertFalse([p for p in files if not p.startswith("./usr/") and p != "./"], files)
        depends = self.dpkg_deb("-f", self.deb(), "Depends")
        for library in ("libc6", "libncursesw6", "libtinfo6"):
            self.assertIn(library, depends)

    def test_lintian_pedantic(self):
        result = subprocess.run(["lintian", "--pedantic", "--display-info", "--display-experimental",
                                 "--fail-on", "error,warning", os.path.join(self.out, CHANGES)],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual([line for line in result.stderr.splitlines()
                          if "running with root privileges" not in line], [])
        tags = set(line for line in result.stdout.splitlines() if line[1:3] == ": ")
        self.assertEqual(tags, LINTIAN_LEFT, result.stdout)
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_hardening_check(self):
        folder = tempfile.mkdtemp(dir=self.out)
        subprocess.run(["dpkg-deb", "-x", self.deb(), folder], check=True)
        result = subprocess.run(["hardening-check", "--nocfprotection",
                                 os.path.join(folder, "usr", "bin", "tovren-setup")],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("Stack protected: yes", result.stdout)

    # ------------------------------------------------ installed and used
    def installed(self):
        """Installs the .deb with apt (once); the sorted --list lines."""
        if not getattr(type(self), "listed", None):
            self.chroot.run("apt-get install -y --no-install-recommends %s/%s" % (FIRST, DEB),
                            env={"DEBIAN_FRONTEND": "noninteractive"})
            _, listed = self.chroot.run(
                "tovren-setup --list --dir /usr/share/tovren-setup/drivers", user=USER)
            type(self).listed = listed.splitlines()
        return type(self).listed

    def test_the_installed_program_from_path_lists_and_installs(self):
        listed = self.installed()
        self.assertEqual(len(listed), 23, listed)
        _, where = self.chroot.run("command -v tovren-setup && tovren-setup --version", user=USER)
        self.assertEqual(where.splitlines()[:2], ["/usr/bin/tovren-setup", VERSION_LINE])
        status, output = self.chroot.run(
            "mkdir sound && cp /usr/share/tovren-setup/drivers/*.COM sound/ && "
            "tovren-setup --install dac16.com --dir sound && cmp sound/DAC16.COM sound/TOVREN.COM "
            "&& stat -c %U sound/TOVREN.COM", user=USER)
        self.assertEqual(output.strip(), USER)
        # Run by its bare name, it works on the current folder.
        _, here = self.chroot.run("cd sound && tovren-setup --list", user=USER)
        self.assertEqual(here.splitlines(), listed)

    def test_the_picker_from_path_in_tmux(self):
        listed = self.installed()
        home = "/home/%s" % USER
        # Run by its bare name in a folder of drivers, it works on that folder.
        self.chroot.run("mkdir -p picker && cp /usr/share/tovren-setup/drivers/*.COM picker/",
                        user=USER)
        prefix = " ".join(shlex.quote(w) for w in self.chroot.prefix(USER)) + " sh -c"
        term = harness.Terminal(self.chroot.root, prefix=prefix, env={
            "PATH": "/usr/bin:/bin", "HOME": home, "USER": USER})
        self.addCleanup(term.close)
        term.type("cd ~/picker && tovren-setup; echo status=$?")
        term.wait_for(harness.whole_selection_screen, what="the selection screen")
        term.send("Down")
        term.wait_for(lambda s: harness.bar_text(s) == listed[1].split("\t")[1].strip(),
                      what="the bar on the second driver")
        term.send("Enter")
        term.wait_for("status=1")
        chosen = listed[1].split("\t")[0]
        self.chroot.run("cmp picker/%s picker/TOVREN.COM" % chosen, user=USER)


if __name__ == "__main__":
    unittest.main()
