"""Every Python file of the source tree is clean under pyflakes (Debian's
pyflakes3): no unused or undefined name, no import that shadows another.
A Python file is one named *.py, or one without an extension whose first
line runs python (the scripts of scripts/ and bench/).  Build folders
(those holding a CMakeCache.txt) and hidden folders are not looked at."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("TOVREN_SOURCE") or os.path.abspath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests"))

import needs  # noqa: E402


def is_python(path):
    name = os.path.basename(path)
    if name.endswith(".py"):
        return True
    if "." in name:
        return False
    try:
        with open(path, "rb") as f:
            first = f.readline(200)
    except OSError:
        return False
    return first.startswith(b"#!") and b"python" in first


def python_files(root):
    """The Python files under `root`, as paths relative to it, sorted."""
    found = []
    for folder, folders, names in os.walk(root):
        folders[:] = [d for d in folders if not d.startswith(".") and
                      not os.path.exists(os.path.join(folder, d, "CMakeCache.txt"))]
        for name in names:
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path) and is_python(path):
                found.append(os.path.relpath(path, root))
    return sorted(found)


def pyflakes(root):
    """(exit status, what pyflakes3 says) over the Python files of `root`."""
    program = needs.tool("pyflakes3", "pyflakes3")
    result = subprocess.run([program] + python_files(root), cwd=root, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240)
    return result.returncode, result.stdout.decode(errors="replace")


class Pyflakes(unittest.TestCase):

    def test_the_source_tree_is_clean(self):
        files = python_files(SOURCE)
        # The finder itself: scripts without an extension, modules, tests.
        for wanted in ("scripts/make-pictures", "bench/run", "tests/needs.py",
                       "tests/scripts/test_pyflakes.py"):
            self.assertIn(wanted, files)
        status, said = pyflakes(SOURCE)
        self.assertEqual(said, "", "pyflakes3 finds faults in the Python files")
        self.assertEqual(status, 0)

    def test_faults_planted_in_a_tree_are_found(self):
        root = tempfile.mkdtemp(prefix="tovren-pyflakes-")
        self.addCleanup(shutil.rmtree, root, True)
        files = {
            # path: (contents, the fault pyflakes names, or None)
            "scripts/tool": ("#!/usr/bin/env python3\nimport os\n", "'os' imported but unused"),
            "bench/figure": ("#!/usr/bin/python3 -u\nprint(undefined)\n", "undefined name"),
            "tests/e2e/test_x.py": ("def f():\n    screen = 1\n",
                                    "local variable 'screen' is assigned to but never used"),
            "tests/e2e/clean.py": ("import os\n__all__ = ['os']\n", None),
            "scripts/build": ("#!/usr/bin/env bash\nimport os\n", None),  # not Python
            "build/CMakeCache.txt": ("", None),
            "build/made.py": ("import os\n", None),  # a build folder: not looked at
            ".git/hook.py": ("import os\n", None),
        }
        for path, (text, _) in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        self.assertEqual(python_files(root), ["bench/figure", "scripts/tool",
                                              "tests/e2e/clean.py", "tests/e2e/test_x.py"])
        status, said = pyflakes(root)
        self.assertNotEqual(status, 0)
        for path, (_, fault) in files.items():
            with self.subTest(path=path):
                lines = [line for line in said.splitlines() if line.startswith(path + ":")]
                if fault is None:
                    self.assertEqual(lines, [])
                else:
                    self.assertEqual(len(lines), 1, said)
                    self.assertIn(fault, lines[0])


if __name__ == "__main__":
    unittest.main()
