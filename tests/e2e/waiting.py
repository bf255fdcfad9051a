"""How long the end-to-end tests wait, and the one way they wait."""

import time

# How long a wait for the screen, a file or the program may take: long
# enough for a slow machine busy with other tests (a wait ends as soon as
# its condition holds, so a passing run never waits this long).
DEADLINE = 30


def wait_until(condition, timeout=DEADLINE, what="a condition"):
    deadline = time.monotonic() + timeout
    delay = 0.01
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(delay)
        delay = min(delay * 2, 0.1)
