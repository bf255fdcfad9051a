"""What a test needs from the machine, and the skip that says what is
missing.

Two kinds of want, told apart by the skip's reason:

  "missing tool: ..."        a program or data package that
                             scripts/install-deps installs (tmux, DOSBox,
                             qemu, lintian, the time zone data, ...).  A
                             packager's build in a clean chroot lacks most of
                             them; scripts/run-tests installs every one, so
                             there such a skip is a failure (scripts/verdict
                             counts them).
  "missing capability: ..."  something no package gives: the FreeDOS boot
                             floppy, a private mount namespace, /dev/fuse,
                             root to make a chroot, a mirror that still has
                             a suite.  These stay reported skips.

The test modules find this file through sys.path (tests/ is put there by
their helpers).  scripts/make-pictures starts its machines through
tests/support/machines.py, which skips the same way, and reports such a
skip as a picture not made, in the same words."""

import os
import shutil
import unittest

TOOL = "missing tool: "
CAPABILITY = "missing capability: "


def tool_skip(program, package):
    """The SkipTest for `program` of the Debian package `package`."""
    return unittest.SkipTest("%s%s (Debian package %s; scripts/install-deps installs it)"
                             % (TOOL, program, package))


def tool(program, package):
    """The path of `program`; skips the calling test when it is not installed."""
    found = shutil.which(program)
    if found is None:
        raise tool_skip(program, package)
    return found


def has_tool(program):
    return shutil.which(program) is not None


def capability_skip(what):
    return unittest.SkipTest(CAPABILITY + what)


def capability(what):
    """Skips the calling test: the machine lacks `what`."""
    raise capability_skip(what)


def pseudo_terminal():
    """Skips the calling test where no pseudo-terminal can be opened (a
    chroot or container without /dev/pts mounted): tmux, GNU screen and the
    terminal emulators all run their shells on one."""
    try:
        master, slave = os.openpty()
    except OSError as error:
        reason = error.strerror or str(error)
    else:
        os.close(master)
        os.close(slave)
        return
    capability("a pseudo-terminal (%s; is /dev/pts mounted?)" % reason)


def cache_folder(variable, name):
    """Where a suite keeps what it fetches or makes once (chroots, a
    kernel): $`variable` when set, else /var/cache/`name` for root, else
    $XDG_CACHE_HOME/`name` (~/.cache/`name`)."""
    if os.environ.get(variable):
        return os.environ[variable]
    if os.geteuid() == 0:
        return os.path.join("/var/cache", name)
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, name)
