"""bench/run judges each figure against its aim: the row of a missed aim
starts with MISSED and the table ends with the count of missed aims."""

import importlib.machinery
import importlib.util
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("TOVREN_SOURCE") or os.path.abspath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
RUN = os.path.join(SOURCE, "bench", "run")


def load_run():
    loader = importlib.machinery.SourceFileLoader("bench_run", RUN)
    found = importlib.util.spec_from_loader("bench_run", loader)
    module = importlib.util.module_from_spec(found)
    loader.exec_module(module)
    return module


class AimJudgement(unittest.TestCase):

    def test_aims_as_the_benchmarks_write_them(self):
        aim_met = load_run().aim_met
        cases = [
            # (figure, aim, met)
            ("138 vs dialog 127", "fewer than dialog", False),
            ("127 vs dialog 127", "fewer than dialog", False),
            ("96 vs dialog 127", "fewer than dialog", True),
            ("1.31", "<= 1.3", False),
            ("1.30", "<= 1.3", True),
            ("4.00", "< 4", False),
            ("0", "0", True),
            ("2", "0", False),
            ("?", "0", False),          # a figure the benchmark could not read
            ("12,345 |", ">= 10000", True),
            ("18.4 ms", "", None),      # a figure without an aim
        ]
        for value, aim, met in cases:
            with self.subTest(value=value, aim=aim):
                self.assertIs(aim_met(value, aim), met)


class Table(unittest.TestCase):
    """bench/run over a folder of stand-in benchmarks."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tovren-bench-run-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        shutil.copy(RUN, os.path.join(self.folder, "run"))

    def benchmark(self, name, *lines, status=0):
        path = os.path.join(self.folder, name)
        with open(path, "w") as f:
            f.write("#!%s\nimport sys\n" % sys.executable)
            for line in lines:
                f.write("print(%r)\n" % line)
            f.write("sys.exit(%d)\n" % status)
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)

    def table(self):
        result = subprocess.run([sys.executable, os.path.join(self.folder, "run")],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        rows = result.stdout.split("\n\n")[-2].splitlines()[2:]
        return result, {row[8:].split("  ")[0]: row for row in rows}, result.stdout

    def test_missed_aims_are_marked_and_counted(self):
        self.benchmark("bytes", "= bar only | 138 vs dialog 127 | fewer than dialog",
                       "= opening | 900 vs dialog 1200 | fewer than dialog")
        self.benchmark("ratio", "= copy ratio | 1.05 | <= 1.1", "= plain figure | 17 ms |")
        result, rows, output = self.table()
        self.assertEqual(result.returncode, 0, output)
        self.assertTrue(rows["bar only"].startswith("MISSED  "), output)
        for name in ("opening", "copy ratio", "plain figure"):
            self.assertTrue(rows[name].startswith(" " * 8), output)
        self.assertEqual(output.rstrip().splitlines()[-1], "1 of 3 aims missed: bar only")

    def test_none_missed_is_said_and_a_failed_benchmark_is_no_aim(self):
        self.benchmark("good", "= ratio | 0.9 | <= 1.0")
        self.benchmark("broken", "something went wrong", status=2)
        result, rows, output = self.table()
        self.assertEqual(result.returncode, 1, output)
        self.assertIn("FAILED (status 2)", rows["broken"])
        self.assertFalse(rows["broken"].startswith("MISSED"), output)
        self.assertEqual(output.rstrip().splitlines()[-1], "0 of 1 aims missed")


if __name__ == "__main__":
    unittest.main()
