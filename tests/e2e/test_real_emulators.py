"""A smoke test in real terminal emulators under a virtual X server: xterm,
urxvt, st and alacritty, each with its own TERM, encode the keys typed
into them with XTEST (xdotool) as they do on a desk: the keypad with
NumLock off and on, Alt+Down, keypad Enter.  The installed file, the
exit status, the terminal's modes afterwards and the input left for the
shell are checked.  Skips, naming what is missing, without Xvfb, xdotool
or an emulator (scripts/install-deps installs them)."""

import os
import subprocess
import sys
import time
import unittest

import fixtures
from harness import DEADLINE, ProgramTest, wait_until

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import machines  # noqa: E402
import needs  # noqa: E402  (found through the path harness sets)

# emulator: (its command before "-e", the window class xdotool finds)
EMULATORS = {
    "xterm": (["xterm", "-geometry", "80x25"], "xterm"),
    "urxvt": (["urxvt", "-geometry", "80x25"], "urxvt"),
    "st": (["st", "-g", "80x25"], "st"),
    "alacritty": (["alacritty", "-o", "window.dimensions.columns=80",
                   "-o", "window.dimensions.lines=25"], "Alacritty"),
}

# Keys and, in the list of twenty, where the bar stands after each: a
# keypad key with NumLock off is the gray key, with NumLock on its digit
# (nothing to the list); Alt+Down does nothing (in urxvt it was an Esc that
# cancelled); Shift+Down is Down; keypad Enter installs.  (Alt with a
# keypad arrow is left out: st sends it as the arrow alone.)
KEYS = [
    ("off", "KP_Down"), ("off", "KP_Down"), ("off", "KP_Down"),  # entry 3
    ("off", "alt+Down"),                                          # still 3
    ("off", "KP_Up"),                                             # entry 2
    ("on", "KP_8"), ("on", "KP_2"),                               # still 2
    ("off", "shift+Down"),                                        # entry 3
    ("off", "KP_Enter"),
]
CHOSEN = 3

# Runs the program as the emulator's shell would, then notes what the
# terminal is left with: its modes, and whatever input is still unread.
SCRIPT = """#!/bin/sh
cd "$1"
stty -g > before
echo $$ > started
./tovren-setup > out.txt
echo $? > status.tmp
stty -g > after
stty raw -echo
timeout 1 dd bs=1 count=256 of=left 2>/dev/null
stty "$(cat before)"
mv status.tmp status
sleep 60
"""


# The Debian packages of the X tools and of the emulators' commands.
PACKAGES = {"numlockx": "numlockx", "openbox": "openbox",
            "xterm": "xterm", "urxvt": "rxvt-unicode", "st": "stterm", "alacritty": "alacritty"}


class RealEmulators(ProgramTest):

    @classmethod
    def setUpClass(cls):
        needs.pseudo_terminal()
        for tool in ("numlockx", "openbox"):
            needs.tool(tool, PACKAGES[tool])
        try:
            cls.x = machines.XServer()
        except machines.NotStarted:
            needs.capability("an X server (Xvfb did not start)")
        cls.env = cls.x.env
        try:
            # A window manager, so that the emulator's window gets the focus.
            cls.x.start(["openbox"])
        except BaseException:
            cls.x.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.x.close()

    def numlock(self, state):
        subprocess.run(["numlockx", state], env=self.env, check=True, timeout=20)

    def program_reads_keys(self):
        """Whether the program runs with its terminal raw (curses started)."""
        try:
            with open(self.path("started")) as f:
                shell = f.read().strip()
        except OSError:
            return False
        children = subprocess.run(["ps", "--ppid", shell, "-o", "pid=,comm="],
                                  stdout=subprocess.PIPE, text=True).stdout.split()
        if "tovren-setup" not in children:
            return False
        program = children[children.index("tovren-setup") - 1]
        try:
            tty = os.readlink("/proc/%s/fd/0" % program)
        except OSError:
            return False
        modes = subprocess.run(["stty", "-F", tty, "-a"], stdout=subprocess.PIPE, text=True).stdout
        return "-icanon" in modes.split()

    def test_keys_typed_into_each_emulator(self):
        self.descriptions = fixtures.add_twenty(self)
        by_description = {d: "D%02d.COM" % n for n, d in enumerate(fixtures.TWENTY, 1)}
        script = os.path.join(self.work, "run")
        with open(script, "w") as f:
            f.write(SCRIPT)
        os.chmod(script, 0o755)
        for emulator, (command, window_class) in EMULATORS.items():
            with self.subTest(emulator=emulator):
                needs.tool(command[0], PACKAGES[command[0]])
                for name in ("TOVREN.COM", "status", "started", "left", "out.txt"):
                    if os.path.exists(self.path(name)):
                        os.remove(self.path(name))
                self.numlock("off")
                process = self.x.start(command + ["-e", script, self.folder])
                try:
                    wait_until(self.program_reads_keys, timeout=DEADLINE,
                               what="the program in %s to read keys" % emulator)
                    window = self.x.windows(process, ["--pid", str(process.pid)],
                                            ["--class", window_class],
                                            what="window of %s" % emulator)
                    self.x.focus(window[-1])
                    for numlock, key in KEYS:
                        self.numlock(numlock)
                        self.x.key(key)
                        time.sleep(0.15)
                    wait_until(lambda: os.path.exists(self.path("status")), timeout=DEADLINE,
                               what="the run in %s to end" % emulator)
                    with open(self.path("status")) as f:
                        self.assertEqual(f.read().strip(), "1")
                    self.assertEqual(self.read("out.txt"), b"")
                    chosen = by_description[self.descriptions[CHOSEN]]
                    self.assertEqual(self.read("TOVREN.COM"), self.read(chosen))
                    self.assertEqual(self.read("after"), self.read("before"), "the terminal's modes")
                    self.assertEqual(self.read("left"), b"", "input left for the shell")
                finally:
                    machines.end(process)
                    self.numlock("off")


if __name__ == "__main__":
    unittest.main()
