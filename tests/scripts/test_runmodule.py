"""tests/runmodule.py, which runs each Python test module as one ctest
test: a module whose tests all skipped (also a class skipped as a whole in
setUpClass) exits 77, ctest's skip; one that ran anything exits 0; any
failure or error exits 1."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SOURCE = os.environ.get("TOVREN_SOURCE") or os.path.abspath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
RUNMODULE = os.path.join(SOURCE, "tests", "runmodule.py")

CASES = [
    ("all pass", "def test_a(self): pass\n    def test_b(self): pass", 0),
    ("one of two skipped", "def test_a(self): pass\n"
                           "    def test_b(self): self.skipTest('missing tool: x')", 0),
    ("every test skipped", "def test_a(self): self.skipTest('missing tool: x')\n"
                           "    def test_b(self): self.skipTest('missing tool: x')", 77),
    ("the class skipped whole", "@classmethod\n"
                                "    def setUpClass(cls): raise unittest.SkipTest('missing tool: x')\n"
                                "    def test_a(self): pass", 77),
    ("a failure beside a skip", "def test_a(self): self.fail('no')\n"
                                "    def test_b(self): self.skipTest('missing tool: x')", 1),
    ("an error", "def test_a(self): raise OSError('broken')", 1),
    ("no tests", "pass", 0),
]


class RunModule(unittest.TestCase):

    def test_exit_status_by_outcome(self):
        folder = tempfile.mkdtemp(prefix="tovren-runmodule-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", folder]))
        for number, (label, body, expected) in enumerate(CASES):
            with self.subTest(label):
                name = "test_case%d" % number
                with open(os.path.join(folder, name + ".py"), "w") as f:
                    f.write(textwrap.dedent("""\
                        import unittest
                        class Case(unittest.TestCase):
                            %s
                        """) % body)
                result = subprocess.run([sys.executable, RUNMODULE, name], cwd=folder,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True, timeout=60)
                self.assertEqual(result.returncode, expected, result.stdout)
                # The verbose lines, which scripts/verdict reads, are on stdout.
                if "skip" in body:
                    self.assertIn("skipped 'missing tool: x'", result.stdout)


if __name__ == "__main__":
    unittest.main()
