"""The release kit as a user gets it: `cpack` in the build folder makes the
ZIP, which is unzipped into a scratch folder; both programs run straight
from there (SETUP.EXE in DOSBox), with README.TXT and LICENSE at its top
and the Linux program stripped."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from harness import BUILD, SANITIZE, SOURCE

sys.path.insert(0, os.path.join(SOURCE, "tests", "dos"))
import dosbox  # noqa: E402

KIT = "tovren-setup-kit-1.0"
DOWN_ENTER = b"\x00\x50\x0d"


def section_names(path):
    result = subprocess.run(["readelf", "-S", "-W", path], stdout=subprocess.PIPE, text=True,
                            check=True)
    return [part for line in result.stdout.splitlines() for part in line.split()
            if part.startswith(".")]


class Kit(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if SANITIZE:
            raise unittest.SkipTest("the kit is made from the normal build")
        if not os.path.exists(os.path.join(BUILD, "CPackConfig.cmake")):
            raise unittest.SkipTest("no build at %s" % BUILD)
        cls.work = tempfile.mkdtemp(prefix="tovren-kit-")
        packages = os.path.join(cls.work, "packages")
        subprocess.run(["cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                        "-G", "ZIP", "-B", packages], check=True, cwd=cls.work,
                       stdout=subprocess.DEVNULL)
        cls.zip = os.path.join(packages, KIT + ".zip")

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


if __name__ == "__main__":
    unittest.main()
