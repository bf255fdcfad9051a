"""The real program under test: where the build put it, and ProgramTest,
the base of the tests that run it (a fresh folder with a copy of the
binary, drivers written there, runs in a Terminal or with no terminal at
all, their exit status and output read back).

Environment (ctest sets it): TOVREN_BUILD, the build folder holding
tovren-setup; TOVREN_SOURCE, the source folder; TOVREN_SANITIZE, "1" in the
sanitizer build."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from tmux import Terminal
from waiting import DEADLINE, wait_until

SOURCE = os.environ.get("TOVREN_SOURCE") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("TOVREN_BUILD") or os.path.join(SOURCE, "build")
SANITIZE = os.environ.get("TOVREN_SANITIZE", "0") in ("1", "ON", "on", "TRUE", "true")
PROGRAM = os.path.join(BUILD, "tovren-setup")

sys.path.insert(0, os.path.join(SOURCE, "tools"))
import mkdrivers  # noqa: E402  (the project's own driver generator)

make_driver = mkdrivers.make_driver

def _as_user(user):
    """subprocess.run's arguments that run a child as `user`, a (uid, gid)
    pair with no supplementary groups; none for None."""
    if user is None:
        return {}
    return {"user": user[0], "group": user[1], "extra_groups": []}


class ProgramTest(unittest.TestCase):
    """Base for tests of the real program: a fresh folder per test with a
    copy of the binary, and a Terminal that is torn down whatever happens."""

    def setUp(self):
        if not os.path.exists(PROGRAM):
            self.fail("no program built at %s" % PROGRAM)
        self.work = tempfile.mkdtemp(prefix="tovren-e2e-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.folder = os.path.join(self.work, "prog")
        os.mkdir(self.folder)
        # The program looks for its drivers beside its own executable, so
        # it is copied, not linked.
        shutil.copy2(PROGRAM, os.path.join(self.folder, "tovren-setup"))

    def terminal(self, env=None, prefix=None, folder=None):
        term = Terminal(folder or self.folder, env=env, prefix=prefix)
        self.addCleanup(term.close)
        return term

    def add_driver(self, name, description, mtime=None, folder=None, data=None):
        path = os.path.join(folder or self.folder, name)
        with open(path, "wb") as f:
            f.write(make_driver(description) if data is None else data)
        if mtime is not None:
            os.utime(path, (mtime, mtime))
        return path

    def path(self, *names):
        return os.path.join(self.folder, *names)

    def size(self, name):
        """The size of the file `name` in the program's folder; None while
        there is none."""
        try:
            return os.path.getsize(self.path(name))
        except OSError:
            return None

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def start(self, term, redirect=True, before=""):
        """Runs the program from the shell in `term`; the exit status lands
        in the file "status" (see status()), standard output in "out.txt"
        when `redirect` is set."""
        self.clear_status()
        command = "./tovren-setup > out.txt" if redirect else "./tovren-setup"
        term.type("%s%s; echo $? > status.tmp; mv status.tmp status" % (before, command))

    def clear_status(self):
        """Removes what an earlier run left for status() to read."""
        for name in ("status", "status.tmp"):
            if os.path.exists(self.path(name)):
                os.remove(self.path(name))

    def write_go(self, commands):
        """Writes the script "go" beside the program's folder: `commands`
        (run in the program's folder), then their exit status into the file
        "status" (see status()).  Its path."""
        script = os.path.join(self.work, "go")
        with open(script, "w") as f:
            f.write("#!/bin/sh\n%s\necho $? > status.tmp; mv status.tmp status\n" % commands)
        os.chmod(script, 0o755)
        return script

    def type_at_prompt(self, term, command):
        """Clears the status of an earlier run and the shell's screen, and
        types `command` once the shell's prompt is back."""
        self.clear_status()
        term.type("clear; echo before")
        term.wait_for(lambda s: s.text(2).startswith("$"), what="the prompt")
        term.type(command)

    def status(self, timeout=DEADLINE):
        """The exit status of the run start() began, once it has ended."""
        path = self.path("status")
        wait_until(lambda: os.path.exists(path), timeout, "the program to end")
        with open(path) as f:
            return int(f.read().strip())

    def stdout(self):
        return self.read("out.txt")

    def program_pid(self):
        """The pid of the one running copy of this test's program, once
        there is one (however it was started: by the shell, a script or a
        tracer)."""
        wanted = os.path.join(self.folder, "tovren-setup")
        found = []

        def one():
            found[:] = []
            for entry in os.listdir("/proc"):
                if not entry.isdigit():
                    continue
                try:
                    if os.readlink("/proc/%s/exe" % entry) == wanted:
                        found.append(int(entry))
                except OSError:
                    pass
            return len(found) == 1

        wait_until(one, what="the program's process")
        return found[0]

    def command(self, *arguments, env=None, cwd=None, umask=None, program="./tovren-setup", user=None):
        """Runs the program with `arguments` without a terminal (a new
        session, standard input empty), under `umask` when given, as the
        user and group `user` (a (uid, gid) pair, no other groups) when
        given; (status, standard output, standard error)."""
        environment = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TZ="UTC")
        environment.pop("TERM", None)
        environment.update(env or {})
        mask = (lambda: os.umask(umask)) if umask is not None else None
        result = subprocess.run(["setsid", "-w", program] + list(arguments),
                                cwd=cwd or self.folder, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=environment, timeout=60, preexec_fn=mask,
                                **_as_user(user))
        return result.returncode, result.stdout, result.stderr

    def run_headless(self, keys=b"", stdin=None, timeout=30, extra_env=None):
        """Runs the program with no terminal at all (a new session, stdin
        from a key file).  (status, standard output bytes)."""
        key_file = os.path.join(self.work, "keys")
        with open(key_file, "wb") as f:
            f.write(keys)
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TZ="UTC")
        env.pop("TERM", None)
        env.update(extra_env or {})
        with open(stdin or key_file, "rb") as keys_in:
            result = subprocess.run(["setsid", "-w", "./tovren-setup"], cwd=self.folder,
                                    stdin=keys_in, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, env=env, timeout=timeout)
        return result.returncode, result.stdout
