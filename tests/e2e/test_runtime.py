"""The installed program needs no C++ run-time library: among its NEEDED
entries are the C library and ncursesw, never libstdc++ or libgcc_s, and
it carries no copy of them (no symbol of theirs defined in it, none of the
names a static copy brings along)."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import BUILD, SANITIZE
import needs  # noqa: E402  (found through the path harness sets)

# Symbols a linked-in C++ run-time defines (its string and containers,
# exception handling, static guards, the unwinder).  __cxa_atexit and
# __cxa_finalize are the C library's own.
RUNTIME_SYMBOL = re.compile(r"^(_ZNSt|_ZSt|_ZNKSt|_ZTVN10__cxxabiv|_ZTISt|__gxx_personality|_Unwind_|"
                            r"__cxa_(?!atexit|finalize))")
# Names a static copy leaves in the file even when stripped: type names of
# its exceptions, its string class, its personality routine.
RUNTIME_TEXTS = [b"St9exception", b"St9bad_alloc", b"basic_string", b"__gxx_personality_v0"]


class Runtime(unittest.TestCase):

    def setUp(self):
        if SANITIZE:
            self.skipTest("the sanitizer build links its C++ run-time on purpose")
        if not os.path.exists(os.path.join(BUILD, "cmake_install.cmake")):
            self.skipTest("no build at %s" % BUILD)
        for tool in ("readelf", "strip"):
            needs.tool(tool, "binutils")
        self.work = tempfile.mkdtemp(prefix="tovren-runtime-")
        self.addCleanup(shutil.rmtree, self.work, True)
        subprocess.run(["cmake", "--install", BUILD, "--prefix", self.work], check=True,
                       stdout=subprocess.DEVNULL)
        self.program = os.path.join(self.work, "bin", "tovren-setup")
        self.assertTrue(os.access(self.program, os.X_OK), self.program)

    def readelf(self, *options):
        return subprocess.run(["readelf", "-W"] + list(options) + [self.program], check=True,
                              stdout=subprocess.PIPE, text=True).stdout

    def test_needed_entries(self):
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", self.readelf("-d"))
        self.assertIn("libc.so.6", needed)
        self.assertTrue([n for n in needed if n.startswith("libncursesw")], needed)
        for name in needed:
            self.assertFalse(name.startswith(("libstdc++", "libgcc_s")), needed)

    def test_no_copy_of_the_runtime(self):
        defined = []
        for line in self.readelf("-s").splitlines():
            fields = line.split()
            # Num: Value Size Type Bind Vis Ndx Name
            if len(fields) >= 8 and fields[6] != "UND" and RUNTIME_SYMBOL.match(fields[7]):
                defined.append(fields[7])
        self.assertEqual(defined, [])
        stripped = os.path.join(self.work, "stripped")
        subprocess.run(["strip", "-o", stripped, self.program], check=True)
        with open(stripped, "rb") as f:
            data = f.read()
        self.assertEqual([t for t in RUNTIME_TEXTS if t in data], [])


if __name__ == "__main__":
    unittest.main()
