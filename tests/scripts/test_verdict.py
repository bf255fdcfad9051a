"""scripts/verdict, the end of scripts/run-tests, on a deliberately mixed
fixture suite (tests/scripts/fixture): one line per suite with its counts
and failed tests, the summary line, and the exit status."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.environ.get("TOVREN_SOURCE") or os.path.abspath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
VERDICT = os.path.join(SOURCE, "scripts", "verdict")
FIXTURE = os.path.join(SOURCE, "tests", "scripts", "fixture")


class Verdict(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tovren-verdict-")
        cls.build = os.path.join(cls.work, "build")
        subprocess.run(["cmake", "-S", FIXTURE, "-B", cls.build], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        self.logs = tempfile.mkdtemp(dir=self.work)

    def verdict(self, *arguments):
        return subprocess.run([VERDICT] + list(arguments), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, cwd=self.work)

    def run_fixture(self, suite, *options):
        result = self.verdict("run", self.logs, suite, *options, "--",
                              "--test-dir", self.build, "-j", "4")
        self.assertEqual(result.returncode, 0, result.stderr)

    def summary(self):
        result = self.verdict("summary", self.logs)
        return result.returncode, result.stdout.splitlines()

    def test_failures_are_counted_named_and_end_in_a_failing_status(self):
        self.run_fixture("normal build", "--label", "dos=DOSBox", "--label", "freedos=FreeDOS")
        status, lines = self.summary()
        self.assertNotEqual(status, 0)
        log = os.path.relpath(os.path.join(self.logs, "normal-build.log"), self.work)
        self.assertEqual(lines, [
            "normal build: 2 passed, 2 failed, 1 skipped; failed: unit.fails, e2e.hangs; see " + log,
            "DOSBox:       1 passed, 0 failed",
            "3 passed, 2 failed, 1 skipped",
        ])
        # The log named holds what ctest said about the failed tests.
        with open(os.path.join(self.work, log)) as f:
            text = f.read()
        self.assertIn("unit.fails", text)
        self.assertIn("Timeout", text)

    def test_suites_add_up_and_a_failed_build_counts(self):
        self.run_fixture("normal build", "--label", "dos=DOSBox")
        self.run_fixture("sanitizer build")
        build_log = os.path.join(self.logs, "build-fuzz.log")
        self.assertEqual(self.verdict("failed", self.logs, "fuzzing", build_log).returncode, 0)
        status, lines = self.summary()
        self.assertNotEqual(status, 0)
        self.assertEqual(len(lines), 5, lines)
        self.assertTrue(lines[2].startswith("sanitizer build: 3 passed, 2 failed, 1 skipped; "), lines)
        self.assertEqual(lines[3], "fuzzing:         failed before its tests; see "
                         + os.path.relpath(build_log, self.work))
        self.assertEqual(lines[4], "6 passed, 5 failed, 2 skipped")

    def test_a_clean_run_passes(self):
        result = self.verdict("run", self.logs, "DOSBox", "--", "--test-dir", self.build, "-L", "^dos$")
        self.assertEqual(result.returncode, 0, result.stderr)
        status, lines = self.summary()
        self.assertEqual((status, lines), (0, ["DOSBox: 1 passed, 0 failed", "1 passed, 0 failed"]))

    def test_a_label_without_tests_is_left_out(self):
        self.run_fixture("fixture", "--label", "freedos=FreeDOS")
        status, lines = self.summary()
        self.assertFalse(any(re.match("FreeDOS", line) for line in lines), lines)

    def skips_fixture(self, *ctest_arguments):
        build = os.path.join(self.work, "skips")
        if not os.path.exists(build):
            subprocess.run(["cmake", "-S", FIXTURE + "-skips", "-B", build], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        result = self.verdict("run", self.logs, "normal build", "--", "--test-dir", build,
                              *ctest_arguments)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_skip_for_a_missing_tool_fails_the_run_and_names_the_tool(self):
        self.skips_fixture()
        status, lines = self.summary()
        self.assertNotEqual(status, 0)
        self.assertEqual(lines, [
            "normal build: 1 passed, 0 failed, 2 skipped",
            "              skipped for a missing tool: "
            "tmux (Debian package tmux; scripts/install-deps installs it)",
            "              skipped for a missing tool: the time zone Europe/Berlin "
            "(Debian package tzdata; scripts/install-deps installs it)",
            "1 passed, 0 failed, 2 skipped; 2 tools missing, which this run installs",
        ])

    def test_a_skip_for_a_missing_capability_passes(self):
        self.skips_fixture("-R", "no_image")
        status, lines = self.summary()
        self.assertEqual((status, lines), (0, ["normal build: 0 passed, 0 failed, 1 skipped",
                                               "0 passed, 0 failed, 1 skipped"]))

    def test_nothing_recorded_is_no_pass(self):
        status, lines = self.summary()
        self.assertNotEqual(status, 0)


if __name__ == "__main__":
    unittest.main()
