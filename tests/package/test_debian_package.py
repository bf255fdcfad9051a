"""The Debian package as a packager builds it and a user gets it, on
Debian's stable release (trixie): the source package built with
`dpkg-buildpackage -us -uc` in a clean chroot that holds nothing but the
build dependencies of debian/control (the unit tests run during the
build), as a normal user; the whole test suite run there, where every test
that wants a tool the chroot lacks skips and says so; the .deb's files and
dependencies, the verdicts of trixie's lintian (-EvIL +pedantic) and of
hardening-check (control-flow protection included, which trixie's flags
add); the .deb installed with apt and tovren-setup run from PATH as a
normal user, with --list and --install and as the picker in tmux; the
package's own tests run by autopkgtest on the chroot itself (its null
testbed); and a second build, from another folder under another umask and
later, giving the same bytes.  The other suites and the cross build are
test_debian_suites's."""

import email.utils
import gzip
import os
import re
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
from sources import SOURCE, VERSION, VERSION_LINE, build_depends, copy_source  # noqa: E402

SUITE = "trixie"
# Installed in the chroot after the builds and the suite's run there (which
# must find none of them): lintian and autopkgtest of the suite, and tmux
# for the package's picker test.
TOOLS = ["lintian", "autopkgtest", "tmux"]
DEB = "tovren-setup_%s_amd64.deb" % VERSION
DBGSYM = "tovren-setup-dbgsym_%s_amd64.deb" % VERSION
CHANGES = "tovren-setup_%s_amd64.changes" % VERSION
# The unpacked source's folder, as dpkg-source names it.
UNPACKED = "tovren-setup-" + VERSION
BUILDER = "builder"
USER = "tester"
FIRST = "/build/first"
SECOND = "/srv/elsewhere/again"
# What lintian shows with the overrides: the one in
# debian/tovren-setup.lintian-overrides, explained there and in docs/packaging.md.
LINTIAN_LEFT = {
    "O: tovren-setup: spelling-error-in-binary occured occurred [usr/bin/tovren-setup]",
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
        cls.built_at = time.time()
        started = time.monotonic()
        tar = chroots.tarball(SUITE, "buildd", build_depends(), downloads=TOOLS)
        cls.times["chroot"] = time.monotonic() - started
        cls.chroot = chroots.Chroot(tar)
        try:
            cls.build_twice()
            cls.run_the_suite()
            cls.chroot.run("apt-get install -y --no-install-recommends %s/*.deb" % chroots.DEBS,
                           env={"DEBIAN_FRONTEND": "noninteractive"})
        except BaseException:
            cls.chroot.close()
            raise
        # The upload: the .changes and every file it names.
        cls.out = tempfile.mkdtemp(prefix="tovren-deb-")
        first = cls.chroot.path(FIRST)
        for name in os.listdir(first):
            if os.path.isfile(os.path.join(first, name)):
                shutil.copy(os.path.join(first, name), cls.out)
        print("\nchroot %.0f s, first build %.0f s, second build %.0f s, the suite %.0f s"
              % (cls.times["chroot"], cls.times["first"], cls.times["second"],
                 cls.times["suite"]))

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

    def test_the_changelog_is_dated_before_the_build_newest_first(self):
        # Dated ahead of its build, an entry would leave every file the
        # build writes with its own time (dpkg dates only later files back).
        with open(os.path.join(SOURCE, "debian", "changelog")) as f:
            dates = [email.utils.parsedate_to_datetime(line.split("  ", 1)[1]).timestamp()
                     for line in f if line.startswith(" -- ")]
        self.assertGreater(len(dates), 2)
        self.assertLessEqual(dates[0], self.built_at)
        self.assertEqual(dates, sorted(dates, reverse=True))
        self.assertEqual(len(set(dates)), len(dates))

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

    @classmethod
    def run_the_suite(cls):
        """The whole ctest suite in the chroot, as a packager may run it."""
        started = time.monotonic()
        build = "%s/%s/obj-x86_64-linux-gnu" % (FIRST, UNPACKED)
        junit = "/tmp/suite.xml"
        cls.suite_status, cls.suite_output = cls.chroot.run(
            "ctest --test-dir %s -LE '^package$' -j%d --output-junit %s" % (build, parallel(), junit),
            user=BUILDER, check=False, timeout=3600)
        cls.suite_cases = list(ElementTree.parse(cls.chroot.path(junit)).getroot().iter("testcase"))
        cls.times["suite"] = time.monotonic() - started

    def test_the_whole_suite_in_the_chroot_passes_or_says_what_it_lacks(self):
        # The chroot has the build dependencies only: no tmux, DOSBox, qemu,
        # strace.  Each test needing one must skip, naming it, never fail.
        output, cases = self.suite_output, self.suite_cases
        failed = [c.get("name") for c in cases if c.get("status") not in ("run", "notrun")]
        self.assertEqual(failed, [], output[-8000:])
        self.assertEqual(self.suite_status, 0, output[-8000:])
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
                           ("./usr/share/bash-completion/completions/tovren-setup", "-rw-r--r--"),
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
        self.assertEqual(self.dpkg_deb("-f", self.deb(), "Multi-Arch").strip(), "foreign")

    def test_the_installed_guide_is_the_installed_programs(self):
        folder = tempfile.mkdtemp(dir=self.out)
        subprocess.run(["dpkg-deb", "-x", self.deb(), folder], check=True)
        doc = os.path.join(folder, "usr", "share", "doc", "tovren-setup")
        name = "README.gz" if os.path.exists(os.path.join(doc, "README.gz")) else "README"
        opener = gzip.open if name.endswith(".gz") else open
        with opener(os.path.join(doc, name), "rt") as f:
            guide = f.read()
        for path in ("/usr/bin/tovren-setup", "/usr/share/tovren-setup/dos/SETUP.EXE",
                     "/usr/share/tovren-setup/drivers/", "man tovren-setup",
                     "/usr/share/bash-completion/completions/tovren-setup",
                     "/usr/share/doc/tovren-setup/copyright"):
            self.assertIn(path, guide)
        # Nothing of the kit's layout, no path of a build or a link relative
        # to a source tree that /usr/share/doc does not have.
        for wrong in ("TOVREN1", "LINUX/", "./tovren-setup --", "/usr/local", "@", ".md"):
            self.assertNotIn(wrong, guide)
        # Every path it names of the package is one the package has.
        named = set(re.findall(r"(/usr/[^\s,;)*]*[^\s,;)*.])", guide))
        for path in named:
            self.assertTrue(os.path.lexists(os.path.join(folder, path.lstrip("/"))), path)

    def test_lintian_from_the_suite(self):
        status, output = self.chroot.run(
            "lintian -EvIL +pedantic --show-overrides --fail-on error,warning %s/%s"
            % (FIRST, CHANGES), user=BUILDER, check=False)
        tags = set(line for line in output.splitlines() if re.match(r"^[EWIPXO]: ", line))
        self.assertEqual(tags, LINTIAN_LEFT, output)
        self.assertEqual(status, 0, output)

    def test_hardening_check(self):
        folder = tempfile.mkdtemp(dir=self.out)
        subprocess.run(["dpkg-deb", "-x", self.deb(), folder], check=True)
        program = os.path.join(folder, "usr", "bin", "tovren-setup")
        result = subprocess.run(["hardening-check", "--nocfprotection", program],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("Stack protected: yes", result.stdout)
        # trixie's dpkg-buildflags add -fcf-protection (their "branch"
        # feature): every function of the program starts with endbr64.  The
        # program is not marked for IBT and SHSTK, since the C library's
        # start files (crt1.o, crti.o) are not, and the linker marks only
        # what all its objects are marked for; so hardening-check says no.
        compiles = [line for line in self.first_log.splitlines()
                    if " -c " in line and "/platform/host/" in line]
        self.assertTrue(compiles)
        self.assertEqual([line for line in compiles if "-fcf-protection" not in line], [])
        needs.tool("objdump", "binutils")
        code = subprocess.run(["objdump", "-d", program], stdout=subprocess.PIPE, text=True,
                              check=True).stdout
        self.assertGreater(code.count("endbr64"), 100)
        result = subprocess.run(["hardening-check", program],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertIn("Control flow integrity: no, not found!", result.stdout)

    def test_the_packages_own_tests_under_autopkgtest(self):
        # Root in the chroot: the tests run the program as nobody.
        status, output = self.chroot.run(
            "autopkgtest --output-dir /tmp/autopkgtest %s/%s/ %s/%s -- null"
            % (FIRST, UNPACKED, FIRST, DEB), env={"DEBIAN_FRONTEND": "noninteractive"},
            check=False, timeout=900)
        self.assertEqual(status, 0, output[-6000:])
        for test in ("command-line", "picker"):
            self.assertRegex(output, r"(?m)^%s +PASS$" % test)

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
