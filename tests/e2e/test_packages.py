"""The packages as users get them.  The release kit: `cpack` in the build
folder makes the ZIP, which is unzipped into a scratch folder; both
programs run straight from there (SETUP.EXE in DOSBox), with README.TXT and
LICENSE at its top and the Linux program stripped.  The Debian package:
its files and dependencies, lintian's verdict, and the program unpacked
from it listing the packaged sample drivers."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from harness import BUILD, SANITIZE, SOURCE

sys.path.insert(0, os.path.join(SOURCE, "tests", "dos"))
import dosbox  # noqa: E402

KIT = "tovren-setup-kit-1.1"
DOWN_ENTER = b"\x00\x50\x0d"


def section_names(path):
    result = subprocess.run(["readelf", "-S", "-W", path], stdout=subprocess.PIPE, text=True,
                            check=True)
    return [part for line in result.stdout.splitlines() for part in line.split()
            if part.startswith(".")]


def make_package(work, generator):
    """Runs cpack on the build for `generator`; the folder of the package."""
    if SANITIZE:
        raise unittest.SkipTest("the packages are made from the normal build")
    if not os.path.exists(os.path.join(BUILD, "CPackConfig.cmake")):
        raise unittest.SkipTest("no build at %s" % BUILD)
    packages = os.path.join(work, "packages")
    subprocess.run(["cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                    "-G", generator, "-B", packages], check=True, cwd=work,
                   stdout=subprocess.DEVNULL)
    return packages


class Kit(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tovren-kit-")
        cls.zip = os.path.join(make_package(cls.work, "ZIP"), KIT + ".zip")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def unzip(self):
        scratch = tempfile.mkdtemp(dir=self.work)
        subprocess.run(["cmake", "-E", "tar", "xf", self.zip], cwd=scratch, check=True)
        self.assertEqual(os.listdir(scratch), [KIT])
        return os.path.join(scratch, KIT)

    def drivers(self, folder):
        return sorted(n for n in os.listdir(folder) if n.endswith(".COM") and n != "TOVREN.COM")

    def read(self, *parts):
        with open(os.path.join(*parts), "rb") as f:
            return f.read()

    def test_layout(self):
        kit = self.unzip()
        names = os.listdir(kit)
        for name in ("README.TXT", "LICENSE", "tovren-setup", "tovren-setup.1"):
            self.assertIn(name, names)
        self.assertEqual(len(self.drivers(kit)), 23)
        if os.path.exists(dosbox.SETUP_EXE):
            self.assertIn("SETUP.EXE", names)
        self.assertTrue(self.read(kit, "LICENSE").startswith(b"MIT License"))
        self.assertTrue(os.access(os.path.join(kit, "tovren-setup"), os.X_OK))
        sections = section_names(os.path.join(kit, "tovren-setup"))
        self.assertNotIn(".symtab", sections)
        self.assertFalse([s for s in sections if s.startswith(".debug")], sections)

    def run_linux(self, kit):
        with open(os.path.join(self.work, "keys"), "wb") as f:
            f.write(DOWN_ENTER)
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TZ="UTC")
        env.pop("TERM", None)
        with open(os.path.join(self.work, "keys"), "rb") as keys:
            result = subprocess.run(["setsid", "-w", "./tovren-setup"], cwd=kit, stdin=keys,
                                    stdout=subprocess.PIPE, env=env, timeout=30)
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        return self.read(kit, "TOVREN.COM")

    def test_both_programs_run_from_the_unzipped_folder(self):
        first = self.unzip()
        linux = self.run_linux(first)
        self.assertIn(linux, [self.read(first, n) for n in self.drivers(first)])
        if not os.path.exists(dosbox.SETUP_EXE):
            self.skipTest("this build has no SETUP.EXE")
        dosbox.dosbox_binary()
        kit = self.unzip()
        run = dosbox.DosboxRun()
        self.addCleanup(run.cleanup)
        run.drives["D"] = kit
        run.put("KEYS.BIN", DOWN_ENTER + b"\x1b")
        log = run.run(["D:", "SETUP < C:\\KEYS.BIN > C:\\OUT.TXT"] +
                      dosbox.exact_errorlevel_lines("C:\\EL.TXT") + ["C:"])
        self.assertFalse(run.timed_out, log)
        self.assertEqual(run.read("EL.TXT").strip(), b"1")
        self.assertEqual(run.read("OUT.TXT"), b"")
        # The same keys pick the same driver on both.
        self.assertEqual(self.read(kit, "TOVREN.COM"), linux)


class DebianPackage(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if shutil.which("dpkg-deb") is None or shutil.which("dpkg-shlibdeps") is None:
            raise unittest.SkipTest("dpkg-deb and dpkg-shlibdeps (dpkg-dev) are needed")
        cls.work = tempfile.mkdtemp(prefix="tovren-deb-")
        cls.deb = os.path.join(make_package(cls.work, "DEB"), "tovren-setup_1.1_amd64.deb")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def dpkg_deb(self, *arguments):
        return subprocess.run(["dpkg-deb"] + list(arguments), stdout=subprocess.PIPE, text=True,
                              check=True).stdout

    def test_files_and_dependencies(self):
        listing = self.dpkg_deb("-c", self.deb)
        files = {line.split()[-1]: line.split()[0] for line in listing.splitlines()}
        for path, mode in [("./usr/bin/tovren-setup", "-rwxr-xr-x"),
                           ("./usr/share/man/man1/tovren-setup.1.gz", "-rw-r--r--"),
                           ("./usr/share/doc/tovren-setup/copyright", "-rw-r--r--"),
                           ("./usr/share/doc/tovren-setup/changelog.gz", "-rw-r--r--"),
                           ("./usr/share/doc/tovren-setup/README.TXT", "-rw-r--r--"),
                           ("./usr/share/tovren-setup/drivers/DAC16.COM", "-rw-r--r--")]:
            self.assertEqual(files.get(path), mode, path)
        if os.path.exists(dosbox.SETUP_EXE):
            self.assertEqual(files.get("./usr/share/tovren-setup/dos/SETUP.EXE"), "-rw-r--r--")
        self.assertEqual(len([p for p in files if p.startswith("./usr/share/tovren-setup/drivers/")
                              and p.endswith(".COM")]), 23)
        self.assertFalse([p for p in files if not p.startswith("./usr/")], files)
        depends = self.dpkg_deb("-f", self.deb, "Depends")
        for library in ("libc6", "libncursesw6", "libtinfo6"):
            self.assertIn(library, depends)

    def test_lintian(self):
        if shutil.which("lintian") is None:
            self.skipTest("lintian is not installed")
        result = subprocess.run(["lintian", "--fail-on", "error,warning", self.deb],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        tags = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual(tags, [])
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_the_unpacked_program_lists_the_sample_drivers(self):
        root = tempfile.mkdtemp(dir=self.work)
        subprocess.run(["dpkg-deb", "-x", self.deb, root], check=True)
        program = os.path.join(root, "usr", "bin", "tovren-setup")
        drivers = os.path.join(root, "usr", "share", "tovren-setup", "drivers")
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        listed = subprocess.run([program, "--list", "--dir", drivers], stdout=subprocess.PIPE,
                                check=True, env=env).stdout.decode().splitlines()
        self.assertEqual(len(listed), 23)
        self.assertEqual(sorted(line.split("\t")[0] for line in listed),
                         sorted(n for n in os.listdir(drivers) if n.endswith(".COM")))
        # Linked into a folder of drivers, it works on that folder.
        folder = os.path.join(root, "sound")
        shutil.copytree(drivers, folder)
        os.symlink(program, os.path.join(folder, "tovren-setup"))
        linked = subprocess.run(["./tovren-setup", "--list"], cwd=folder, stdout=subprocess.PIPE,
                                check=True, env=env).stdout.decode().splitlines()
        self.assertEqual(linked, listed)
        status = subprocess.run(["./tovren-setup", "--install", "dac16.com"], cwd=folder).returncode
        self.assertEqual(status, 0)
        with open(os.path.join(folder, "TOVREN.COM"), "rb") as a, \
                open(os.path.join(folder, "DAC16.COM"), "rb") as b:
            self.assertEqual(a.read(), b.read())


if __name__ == "__main__":
    unittest.main()
