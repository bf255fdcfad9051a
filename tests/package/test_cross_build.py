"""The Debian package cross-built for arm64 on amd64, as Debian's cross
builders build it: a clean trixie chroot with arm64 as a foreign
architecture, crossbuild-essential-arm64 and what `apt-get build-dep -a
arm64 -P nocheck` installs for debian/control (the build tools, python3
among them, of the build machine; the libraries of arm64), then
`dpkg-buildpackage --host-arch=arm64 --build-profiles=nocheck` as a
normal user.  The arm64 package holds the program and the drivers but no
SETUP.EXE, and its program, run with qemu-user on the chroot's arm64
libraries, answers --version, --list and --install."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

import chroots  # noqa: E402
import needs  # noqa: E402
from sources import VERSION, VERSION_LINE  # noqa: E402
from test_debian_suites import FOLDER, build

SUITE = "trixie"
DEB = "tovren-setup_%s_arm64.deb" % VERSION


class CrossBuild(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if subprocess.run(["dpkg", "--print-architecture"], stdout=subprocess.PIPE,
                          text=True).stdout.strip() != "amd64":
            needs.capability("an amd64 machine (the build machine of the cross build)")
        needs.tool("dpkg-deb", "dpkg")
        cls.qemu = needs.tool("qemu-aarch64", "qemu-user")
        started = time.monotonic()
        tar = chroots.tarball(SUITE, "buildd", ["crossbuild-essential-arm64"],
                              architectures=["amd64", "arm64"], build_dep=("arm64", ["nocheck"]))
        cls.chroot = chroots.Chroot(tar)
        made = time.monotonic()
        try:
            cls.log = build(cls.chroot, "--host-arch=arm64 --build-profiles=nocheck -B",
                            env={"DEB_BUILD_OPTIONS": "nocheck parallel=%d"
                                 % max(1, min(4, os.cpu_count() or 1))})
        except BaseException:
            cls.chroot.close()
            raise
        cls.deb = cls.chroot.path("%s/out/%s" % (FOLDER, DEB))
        cls.unpacked = tempfile.mkdtemp(prefix="tovren-arm64-")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.unpacked], check=True)
        print("\ncross build: chroot %.0f s, build %.0f s" % (made - started,
                                                             time.monotonic() - made))

    @classmethod
    def tearDownClass(cls):
        cls.chroot.close()
        shutil.rmtree(cls.unpacked, ignore_errors=True)

    def run_arm64(self, *arguments, cwd=None):
        """The package's arm64 program under qemu-user, its libraries and
        loader from the chroot; (status, standard output, standard error)."""
        result = subprocess.run(
            [self.qemu, "-L", self.chroot.root,
             os.path.join(self.unpacked, "usr", "bin", "tovren-setup")] + list(arguments),
            cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            text=True, timeout=120, env={"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "TZ": "UTC"})
        return result.returncode, result.stdout, result.stderr

    def test_the_package_is_arm64_without_the_dos_program(self):
        fields = subprocess.run(["dpkg-deb", "-f", self.deb, "Architecture", "Multi-Arch"],
                                stdout=subprocess.PIPE, text=True, check=True).stdout
        self.assertEqual(fields.split(), ["Architecture:", "arm64", "Multi-Arch:", "foreign"])
        with open(os.path.join(self.unpacked, "usr", "bin", "tovren-setup"), "rb") as f:
            header = f.read(20)
        # ELF, 64-bit, little-endian; e_machine 183 is AArch64.
        self.assertEqual(header[:5], b"\x7fELF\x02")
        self.assertEqual(int.from_bytes(header[18:20], "little"), 183)
        data = os.path.join(self.unpacked, "usr", "share", "tovren-setup")
        self.assertFalse(os.path.exists(os.path.join(data, "dos")))
        self.assertEqual(len([n for n in os.listdir(os.path.join(data, "drivers"))
                              if n.endswith(".COM")]), 23)

    def test_the_arm64_program_runs_under_qemu(self):
        status, out, err = self.run_arm64("--version")
        self.assertEqual((status, out.splitlines()[0]), (0, VERSION_LINE), err)
        drivers = os.path.join(self.unpacked, "usr", "share", "tovren-setup", "drivers")
        status, listed, err = self.run_arm64("--list", "--dir", drivers)
        self.assertEqual(status, 0, err)
        self.assertEqual(len(listed.splitlines()), 23, listed)
        folder = tempfile.mkdtemp(prefix="tovren-arm64-sound-")
        self.addCleanup(shutil.rmtree, folder, True)
        for name in os.listdir(drivers):
            shutil.copy2(os.path.join(drivers, name), folder)
        # Run by a path, it works on that path's folder: --dir names this one.
        status, out, err = self.run_arm64("--install", "dac16.com", "--dir", folder)
        self.assertEqual((status, out, err), (0, "", ""))
        with open(os.path.join(folder, "DAC16.COM"), "rb") as a, \
                open(os.path.join(folder, "TOVREN.COM"), "rb") as b:
            self.assertTrue(a.read() == b.read(), "TOVREN.COM is not DAC16.COM's copy")
        status, here, err = self.run_arm64("--list", "--dir", folder)
        self.assertEqual((status, here), (0, listed), err)


if __name__ == "__main__":
    unittest.main()
