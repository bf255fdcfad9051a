"""Runs one Python test module as one ctest test, verbosely:

  python3 tests/runmodule.py MODULE      (in the module's folder)

Exit status 0 when its tests passed (some may have been skipped), 1 when
any failed or erred, and 77 when every one of them was skipped, which
ctest then reports as a skipped test (SKIP_RETURN_CODE) instead of a
pass that tested nothing."""

import os
import sys
import unittest

SKIPPED = 77


def main(argv):
    if len(argv) != 1:
        sys.stderr.write(__doc__)
        return 2
    sys.path.insert(0, os.getcwd())
    suite = unittest.defaultTestLoader.loadTestsFromName(argv[0])
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    sys.stdout.flush()
    if not result.wasSuccessful():
        return 1
    # A class or module skipped as a whole counts once in result.skipped
    # and not at all in testsRun.
    skipped_tests = [case for case, _ in result.skipped if isinstance(case, unittest.TestCase)]
    if result.skipped and result.testsRun == len(skipped_tests):
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
