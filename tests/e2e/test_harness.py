"""What the tests' harness owes the machine it runs on: where no
pseudo-terminal can be had (a chroot or container without /dev/pts), the
tests that need one skip for that missing capability rather than fail
(each is run in a mount namespace whose /dev/pts is an empty tmpfs); and a
run stopped from outside, as ctest stops one that overran, leaves none of
the machines it started running."""

import os
import signal
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
import needs  # noqa: E402
from waiting import wait_until  # noqa: E402

RUNMODULE = os.path.join(HERE, "..", "runmodule.py")
SKIPPED = 77

# (test, what it runs on a pseudo-terminal)
CASES = (
    ("test_emulators_in_tmux.Emulators.test_colours_as_sgr_numbers", "tmux"),
    ("test_emulators_in_tmux.Emulators.test_gnu_screen_with_its_alternate_screen_off", "screen in tmux"),
    ("test_real_emulators.RealEmulators.test_keys_typed_into_each_emulator", "emulators on Xvfb"),
)


def run_in_group(argv, timeout=120):
    """(exit status, output) of `argv`, run in a process group of its own
    that is ended whole, what it started too, should it overrun."""
    process = subprocess.Popen(argv, cwd=HERE, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, start_new_session=True)
    try:
        output, _ = process.communicate(timeout=timeout)
    except BaseException:
        # SIGTERM first, so the harness inside ends its machines itself;
        # then whatever of the group is left.
        for number, grace in ((signal.SIGTERM, 5), (signal.SIGKILL, None)):
            try:
                os.killpg(process.pid, number)
            except ProcessLookupError:
                break
            try:
                process.wait(grace)
            except subprocess.TimeoutExpired:
                pass
        process.stdout.close()
        raise
    return process.returncode, output.decode(errors="replace")


# A run that starts machines and is then stopped by SIGTERM: it prints the
# PIDs of what it started once they are up.  (tool, Debian package, run)
STOPPED_RUNS = (
    ("Xvfb", "xvfb", """
import os, sys
sys.path.insert(0, os.path.join(%r, "..", "support"))
import machines
x = machines.XServer()
x.start(["sleep", "600"])
print(x.xvfb.pid, x.processes[0].pid, flush=True)
sys.stdin.read()
"""),
)


def alive(pid):
    """Whether `pid` is a running process (not a zombie)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class Harness(unittest.TestCase):

    def test_a_stopped_run_leaves_no_machine_running(self):
        for tool, package, script in STOPPED_RUNS:
            with self.subTest(machine=tool):
                needs.tool(tool, package)
                run = subprocess.Popen([sys.executable, "-c", script % HERE], cwd=HERE,
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE)
                self.addCleanup(run.stdin.close)
                self.addCleanup(run.stdout.close)
                pids = [int(p) for p in run.stdout.readline().split()]
                self.addCleanup(lambda: [os.kill(p, signal.SIGKILL) for p in pids if alive(p)])
                self.assertTrue(pids and all(alive(p) for p in pids), pids)
                run.terminate()
                run.wait(30)
                wait_until(lambda: not any(alive(p) for p in pids), 10,
                           "the machines of the stopped run to end")

    def test_tests_on_a_terminal_skip_for_the_missing_capability(self):
        if os.geteuid() != 0:
            needs.capability("root, to hide /dev/pts in a mount namespace")
        needs.tool("unshare", "util-linux")
        for name, runs_on in CASES:
            with self.subTest(test=name, on=runs_on):
                status, output = run_in_group(
                    ["unshare", "-m", "sh", "-c",
                     'mount -t tmpfs tovren-no-pts /dev/pts && exec "$0" "$@"',
                     sys.executable, RUNMODULE, name])
                # Skipped whole (77), or in each of its subtests (0, and
                # unittest's "OK (skipped=n)"): never a failure.
                self.assertIn(status, (0, SKIPPED), output)
                self.assertIn("\nOK (skipped=", output)
                self.assertIn(needs.CAPABILITY + "a pseudo-terminal", output)


if __name__ == "__main__":
    unittest.main()
