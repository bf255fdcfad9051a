"""The Debian package on the suites beside the stable release (which
test_debian_package tests whole): built once with `dpkg-buildpackage` in a
clean chroot of the suite's build dependencies, as a normal user, on
oldstable (bookworm), where the .deb is also installed with apt and run from
PATH, and on unstable (sid), whose Release file on a snapshot mirror has
expired (Acquire::Check-Valid-Until false), the unit tests run by the build.
bookworm's build is made with `nocheck`: it is the project's own machine
(scripts/run-tests builds and runs the unit tests with its compiler and
GoogleTest), so only what the package holds and does is new there."""

import os
import re
import subprocess
import tempfile
import time
import unittest

import chroots  # noqa: E402
import needs  # noqa: E402
from sources import VERSION, VERSION_LINE, build_depends, copy_source  # noqa: E402

BUILDER = "builder"
USER = "tester"
UNPACKED = "tovren-setup-" + VERSION
FOLDER = "/build"


def parallel():
    return max(1, min(4, os.cpu_count() or 1))


def build(chroot, arguments="", env=None):
    """Copies the sources into the chroot and builds them there as a normal
    user: dpkg-buildpackage -us -uc ARGUMENTS; its output."""
    chroot.add_user(BUILDER)
    copy_source(chroot.path("/build/source"))
    chroot.run("mkdir -p %s/out && chown %s: %s/out" % (FOLDER, BUILDER, FOLDER))
    options = {"DEB_BUILD_OPTIONS": "parallel=%d" % parallel()}
    options.update(env or {})
    status, log = chroot.run("cp -r /build/source %s/out/%s && cd %s/out/%s && "
                             "dpkg-buildpackage -us -uc %s"
                             % (FOLDER, UNPACKED, FOLDER, UNPACKED, arguments),
                             user=BUILDER, env=options, check=False)
    if status != 0:
        # A parallel build's first error may lie far above its end.
        errors = [line for line in log.splitlines()
                  if re.search(r"\berror\b|\*\*\*|FAILED|Failed", line)]
        raise AssertionError("dpkg-buildpackage %s ended with status %d; its errors:\n%s\n...\n%s"
                             % (arguments, status, "\n".join(errors[:40]), log[-3000:]))
    return log


class Suite:
    """A build in a fresh chroot of SUITE (its unit tests run when CHECK);
    the tests of what it made."""
    SUITE = None
    VALID_UNTIL = True
    CHECK = True

    @classmethod
    def setUpClass(cls):
        if subprocess.run(["dpkg", "--print-architecture"], stdout=subprocess.PIPE,
                          text=True).stdout.strip() != "amd64":
            needs.capability("an amd64 machine (the package's name and the chroot are amd64)")
        needs.tool("dpkg-deb", "dpkg")
        started = time.monotonic()
        tar = chroots.tarball(cls.SUITE, "buildd", build_depends(), valid_until=cls.VALID_UNTIL)
        cls.chroot = chroots.Chroot(tar)
        made = time.monotonic()
        try:
            cls.log = build(cls.chroot, "" if cls.CHECK else "--build-profiles=nocheck",
                            env=None if cls.CHECK else {
                                "DEB_BUILD_OPTIONS": "nocheck parallel=%d" % parallel()})
        except BaseException:
            cls.chroot.close()
            raise
        cls.deb = cls.chroot.path("%s/out/tovren-setup_%s_amd64.deb" % (FOLDER, VERSION))
        print("\n%s: chroot %.0f s, build %.0f s"
              % (cls.SUITE, made - started, time.monotonic() - made))

    @classmethod
    def tearDownClass(cls):
        cls.chroot.close()

    def test_the_build_ran_the_unit_tests_where_asked(self):
        if self.CHECK:
            self.assertRegex(self.log, r"100% tests passed, 0 tests failed out of [1-9][0-9]+")
        else:
            self.assertNotIn("unit_tests", self.log)

    def test_the_deb_holds_the_program_and_the_drivers(self):
        listing = subprocess.run(["dpkg-deb", "-c", self.deb], stdout=subprocess.PIPE, text=True,
                                 check=True).stdout
        files = [line.split()[-1] for line in listing.splitlines()]
        for path in ("./usr/bin/tovren-setup", "./usr/share/tovren-setup/dos/SETUP.EXE",
                     "./usr/share/bash-completion/completions/tovren-setup"):
            self.assertIn(path, files)
        self.assertEqual(len([p for p in files if p.startswith("./usr/share/tovren-setup/drivers/")
                              and p.endswith(".COM")]), 23)


class Oldstable(Suite, unittest.TestCase):
    SUITE = "bookworm"
    CHECK = False

    def test_installed_and_run_from_path(self):
        self.chroot.add_user(USER)
        self.chroot.run("apt-get install -y --no-install-recommends %s/out/tovren-setup_%s_amd64.deb"
                        % (FOLDER, VERSION), env={"DEBIAN_FRONTEND": "noninteractive"})
        _, output = self.chroot.run(
            "tovren-setup --version && mkdir sound && cp /usr/share/tovren-setup/drivers/*.COM "
            "sound/ && cd sound && tovren-setup --install dac16.com && cmp DAC16.COM TOVREN.COM "
            "&& tovren-setup --list", user=USER)
        lines = output.splitlines()
        self.assertEqual(lines[0], VERSION_LINE)
        self.assertEqual(len([line for line in lines if ".COM\t" in line]), 23, output)

    def test_hardening_check_without_control_flow_protection(self):
        # bookworm's dpkg-buildflags add no -fcf-protection: hardening-check
        # passes only with --nocfprotection, and says so without it.
        needs.tool("hardening-check", "devscripts")
        folder = tempfile.mkdtemp(prefix="tovren-deb-")
        self.addCleanup(subprocess.run, ["rm", "-rf", folder])
        subprocess.run(["dpkg-deb", "-x", self.deb, folder], check=True)
        program = os.path.join(folder, "usr", "bin", "tovren-setup")
        result = subprocess.run(["hardening-check", "--nocfprotection", program],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(result.returncode, 0, result.stdout)
        result = subprocess.run(["hardening-check", program],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertIn("Control flow integrity: no", result.stdout)


class Unstable(Suite, unittest.TestCase):
    SUITE = "sid"
    VALID_UNTIL = False


if __name__ == "__main__":
    unittest.main()
