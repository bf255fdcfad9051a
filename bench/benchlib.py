"""Shared pieces of the benchmark scripts (not a benchmark itself)."""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))


def program():
    """The tovren-setup binary: $TOVREN_BUILD, else build/, else build-e2e/."""
    candidates = []
    if os.environ.get("TOVREN_BUILD"):
        candidates.append(os.environ["TOVREN_BUILD"])
    candidates += [os.path.join(ROOT, "build"), os.path.join(ROOT, "build-e2e")]
    for folder in candidates:
        path = os.path.join(folder, "tovren-setup")
        if os.access(path, os.X_OK):
            return path
    sys.exit("no tovren-setup built (looked in %s)" % ", ".join(candidates))


def scratch(prefix):
    folder = tempfile.mkdtemp(prefix=prefix)
    return folder


def install_program(folder):
    target = os.path.join(folder, "tovren-setup")
    shutil.copy2(program(), target)
    return target


def headless_env():
    """The environment with no terminal named in it."""
    env = dict(os.environ)
    env.pop("TERM", None)
    return env


def run_headless(folder, keys=b"", wrapper=()):
    """Runs the copy in `folder` with no terminal and `keys` on standard
    input; (seconds, exit status)."""
    key_file = os.path.join(folder, "..", "keys")
    with open(key_file, "wb") as f:
        f.write(keys)
    env = headless_env()
    with open(key_file, "rb") as stdin:
        start = time.perf_counter()
        result = subprocess.run(list(wrapper) + ["setsid", "-w", "./tovren-setup"], cwd=folder,
                                stdin=stdin, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=env)
        return time.perf_counter() - start, result.returncode


def paired_medians(sides, rounds, measure, before_round=None, warmup=0):
    """Each run of `sides` ((name, run) pairs) timed by `measure(run)` once
    a round for `rounds` rounds, in an order rotated every round so that
    none always goes first (`before_round()` before each), after `warmup`
    rounds that are not counted; the median seconds of each name."""
    for _ in range(warmup):
        for _, run in sides:
            measure(run)
    times = {name: [] for name, _ in sides}
    for round_number in range(rounds):
        if before_round is not None:
            before_round()
        shift = round_number % len(sides)
        for name, run in sides[shift:] + sides[:shift]:
            times[name].append(measure(run))
    return {name: statistics.median(values) for name, values in times.items()}


def best_and_median(times):
    return min(times), statistics.median(times)


def figure(name, value, aim=""):
    """A line that bench/run gathers into its summary table."""
    print("= %s | %s | %s" % (name, value, aim))
