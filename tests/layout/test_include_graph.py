"""The layers of the tree, read off the compiler's own view of every product
source (g++ -MM): the programs sit on top, then the core (setup, catalogue,
ui, install), then the platform (its seam headers and the three service
folders), with the base at the bottom.  No file includes what lies above
its own layer."""

import glob
import os
import shutil
import subprocess
import unittest

SOURCE = os.environ.get("TOVREN_SOURCE") or os.path.abspath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

CORE = ("setup", "catalogue", "ui", "install")


def layer(path):
    """The layer of a path relative to the source tree, or None outside
    the product."""
    top = path.split("/", 1)[0]
    if top == "programs":
        return 3
    if top in CORE:
        return 2
    if top == "platform":
        return 1
    if top == "base":
        return 0
    return None


def product_files():
    for top in ("programs", "base", "platform") + CORE:
        for pattern in ("**/*.cpp", "**/*.h"):
            for path in glob.glob(os.path.join(SOURCE, top, pattern), recursive=True):
                yield os.path.relpath(path, SOURCE)


def includes(path):
    """Every project file `path` pulls in, directly or not."""
    defines = ["-DTOVREN_DOS"] if path.startswith("platform/dos/") or path.startswith("programs/dos/") else []
    result = subprocess.run(
        ["g++", "-std=c++17", "-MM", "-MG", "-x", "c++", "-I", SOURCE] + defines + [path],
        cwd=SOURCE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        raise AssertionError(f"g++ -MM {path} failed: {result.stderr}")
    names = result.stdout.replace("\\\n", " ").split(":", 1)[1].split()
    found = []
    for name in names:
        full = os.path.normpath(os.path.join(SOURCE, name))
        if full.startswith(SOURCE + os.sep):
            found.append(os.path.relpath(full, SOURCE))
    return [name for name in found if name != path]


class IncludeGraph(unittest.TestCase):

    def test_no_include_runs_up_a_layer(self):
        if shutil.which("g++") is None:
            raise unittest.SkipTest("missing tool: g++ (Debian package g++; "
                                    "scripts/install-deps installs it)")
        files = sorted(product_files())
        self.assertTrue(any(f.startswith("programs/") for f in files), "no program sources found")
        upward = []
        for path in files:
            own = layer(path)
            for name in includes(path):
                other = layer(name)
                if other is not None and other > own:
                    upward.append(f"{path} -> {name}")
        self.assertEqual(upward, [], "includes that run up a layer")

    def test_the_base_includes_only_the_base(self):
        for path in sorted(p for p in product_files() if p.startswith("base/")):
            with self.subTest(path=path):
                self.assertEqual([n for n in includes(path) if not n.startswith("base/")], [])


if __name__ == "__main__":
    unittest.main()
