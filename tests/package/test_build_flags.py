"""The build as packagers configure it: hardening by default, the
packager's flags first, and none of them in the DOS program.  Each case
configures (and where it must, builds) a fresh build folder of its own.

- The default build passes `hardening-check --nocfprotection`.
- A build with dpkg-buildflags' flags (all of Debian's hardening) and a
  FORTIFY level of the packager's own passes it too, warning-free with
  -DTOVREN_WERROR=ON: the packager's level is the only one given.
- A packager who turns a protection off keeps it off.
- SETUP.EXE has the same bytes whatever the packager's flags, and no
  endbr32 (no stack protector or CET code reaches real mode).
- The DOS program is built by default on x86 only."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
import needs  # noqa: E402
from sources import SOURCE  # noqa: E402

ENDBR32 = bytes.fromhex("f30f1efb")


def configure(folder, *options, env=None):
    result = subprocess.run(["cmake", "-S", SOURCE, "-B", folder, "-DBUILD_TESTING=OFF",
                             "-DTOVREN_KIT=OFF", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"] +
                            list(options), env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        raise AssertionError("cmake failed:\n" + result.stdout)


def build(folder, env=None):
    """Builds; the compiler's and linker's messages (cmake's own progress
    lines left out)."""
    result = subprocess.run(["cmake", "--build", folder, "-j", str(min(4, os.cpu_count() or 1))],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        raise AssertionError("the build failed:\n" + result.stdout[-6000:])
    return [line for line in result.stdout.splitlines()
            if "warning" in line or "error" in line]


def compile_commands(folder):
    with open(os.path.join(folder, "compile_commands.json")) as f:
        return json.load(f)


def cache_value(folder, name):
    with open(os.path.join(folder, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    return None


def packager_environment(fortify):
    """The environment of a Debian build with all hardening and the FORTIFY
    level `fortify`, as debhelper's CMake support gives it: CPPFLAGS also
    added to CXXFLAGS."""
    env = dict(os.environ, DEB_BUILD_MAINT_OPTIONS="hardening=+all")
    exported = subprocess.run(["dpkg-buildflags", "--export=sh"], env=env, stdout=subprocess.PIPE,
                              text=True, check=True).stdout
    for line in exported.splitlines():
        name, _, value = line[len("export "):].partition("=")
        env[name] = value.strip('"')
    env["CPPFLAGS"] = " ".join("-D_FORTIFY_SOURCE=%d" % fortify if w.startswith("-D_FORTIFY_SOURCE")
                               else w for w in env["CPPFLAGS"].split())
    assert "-D_FORTIFY_SOURCE=%d" % fortify in env["CPPFLAGS"], env["CPPFLAGS"]
    env["CXXFLAGS"] = env["CXXFLAGS"] + " " + env["CPPFLAGS"]
    return env


class BuildFlags(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if os.environ.get("TOVREN_SANITIZE", "0") in ("1", "ON", "TRUE"):
            raise unittest.SkipTest("the packagers' builds are tested from the normal build")
        needs.tool("hardening-check", "devscripts")
        needs.tool("dpkg-buildflags", "dpkg-dev")
        cls.work = tempfile.mkdtemp(prefix="tovren-flags-")
        cls.default = os.path.join(cls.work, "default")
        configure(cls.default, "-DTOVREN_WERROR=ON")
        cls.default_messages = build(cls.default)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def hardening_check(self, folder):
        result = subprocess.run(["hardening-check", "--nocfprotection",
                                 os.path.join(folder, "tovren-setup")],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(result.returncode, 0, result.stdout)
        return result.stdout

    def host_commands(self, folder):
        return [c["command"] for c in compile_commands(folder) if "/platform/host/" in c["file"]]

    def test_the_default_build_is_hardened(self):
        self.assertEqual(self.default_messages, [])
        report = self.hardening_check(self.default)
        for line in ("Position Independent Executable: yes", "Stack protected: yes",
                     "Read-only relocations: yes", "Immediate binding: yes"):
            self.assertIn(line, report)

    def test_a_packagers_build_keeps_the_packagers_flags(self):
        folder = os.path.join(self.work, "packager")
        env = packager_environment(3)
        configure(folder, "-DTOVREN_WERROR=ON", env=env)
        self.assertEqual(build(folder, env=env), [])
        self.hardening_check(folder)
        for command in self.host_commands(folder):
            words = command.split()
            self.assertEqual([w for w in words if "_FORTIFY_SOURCE" in w],
                             ["-U_FORTIFY_SOURCE", "-D_FORTIFY_SOURCE=3"]
                             if "-U_FORTIFY_SOURCE" in words else ["-D_FORTIFY_SOURCE=3"],
                             command)
            self.assertEqual(len([w for w in words if w.startswith("-fstack-protector")]), 1,
                             command)
        # The DOS program is the same, byte for byte, as the default build's.
        with open(os.path.join(folder, "dos", "SETUP.EXE"), "rb") as a, \
                open(os.path.join(self.default, "dos", "SETUP.EXE"), "rb") as b:
            self.assertTrue(a.read() == b.read(), "SETUP.EXE differs with the packager's flags")

    def test_a_protection_the_packager_turns_off_stays_off(self):
        folder = os.path.join(self.work, "off")
        env = dict(os.environ, CXXFLAGS="-O2 -fno-stack-protector -U_FORTIFY_SOURCE",
                   LDFLAGS="-Wl,-z,norelro")
        configure(folder, env=env)
        for command in self.host_commands(folder):
            words = command.split()
            self.assertNotIn("-fstack-protector-strong", words)
            self.assertFalse([w for w in words if w.startswith("-D_FORTIFY_SOURCE")], command)
        with open(os.path.join(folder, "CMakeFiles", "tovren-setup.dir", "link.txt")) as f:
            link = f.read()
        self.assertNotIn("-z,relro", link)
        self.assertIn("-z,now", link)

    def test_setup_exe_has_no_protection_code(self):
        with open(os.path.join(self.default, "dos", "SETUP.EXE"), "rb") as f:
            self.assertNotIn(ENDBR32, f.read())

    def test_the_dos_program_is_built_by_default_on_x86_only(self):
        for processor, wanted in (("x86_64", "ON"), ("i686", "ON"), ("aarch64", "OFF"),
                                  ("riscv64", "OFF")):
            with self.subTest(processor):
                folder = os.path.join(self.work, "cpu-" + processor)
                configure(folder, "-DCMAKE_SYSTEM_NAME=Linux",
                          "-DCMAKE_SYSTEM_PROCESSOR=" + processor)
                self.assertEqual(cache_value(folder, "TOVREN_DOS"), wanted)


if __name__ == "__main__":
    unittest.main()
