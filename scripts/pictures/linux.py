"""tovren-setup's pictures, taken in a real xterm on a virtual X server: a
fixed bitmap font (misc-fixed 10x20) and xterm's own default colours and
TERM, so the picture is what a user of Debian's xterm sees.  The disk-error
dialog needs a read-only disk, a tmpfs in a private mount namespace
(unshare, as root).

A picture is taken only once the screen stands still: xterm prints its
cells with their colours on a key bound for this run, before and after
the shot, and the two must agree."""

import os
import shutil
import subprocess
import time

import machines
import needs
from .record import (COLUMNS, DIALOG_LAST, LIST_TITLE, POLL, ROWS, WAIT, Missing, demo_drivers,
                    picture, screen_record, shows)

FONT = "-misc-fixed-medium-r-normal--20-200-75-75-c-100-iso10646-1"
TERM = "xterm"


def parse_xterm_print(data):
    """xterm's print of its screen with colours (printAttributes 2): each
    line is a DECSWL, then SGR sequences and characters.  The cells, each
    (character, the SGR parameters in force)."""
    lines = data.decode("utf-8").split("\n")
    cells = []
    for line in lines[:ROWS]:
        line = line.rstrip("\r")
        if line.startswith("\x1b#5"):
            line = line[3:]
        row = []
        sgr = "0"
        at = 0
        while at < len(line):
            if line.startswith("\x1b[", at):
                end = line.index("m", at)
                sgr = line[at + 2:end] or "0"
                at = end + 1
            else:
                row.append((line[at], sgr))
                at += 1
        row = (row + [(" ", "0")] * COLUMNS)[:COLUMNS]
        cells.append(row)
    while len(cells) < ROWS:
        cells.append([(" ", "0")] * COLUMNS)
    return cells


class Xterm:
    """One xterm on the X server `x` running `command` in `folder`; F12
    prints its screen.  A context manager that ends it."""

    def __init__(self, x, work, folder, command, title):
        self.x = x
        env = dict(x.env, HOME=work)  # no ~/.Xdefaults of the user's
        self.print_path = os.path.join(work, title + ".print")
        resources = [
            "*printerCommand: cat > %s.new && mv %s.new %s" % ((self.print_path,) * 3),
            "*printAttributes: 2",
            "*vt100.translations: #override <Key>F12: print()",
            "*foreground: black", "*background: white",  # xterm's own defaults
            "*cursorBlink: false", "*scrollBar: false", "*internalBorder: 0",
            "*borderWidth: 0", "*bellIsUrgent: false", "*visualBell: false",
        ]
        argv = ["xterm", "-geometry", "%dx%d" % (COLUMNS, ROWS), "-fn", FONT, "-u8",
                "-tn", TERM, "-title", title, "-name", "tovrenpictures"]
        for resource in resources:
            argv += ["-xrm", resource]
        log = os.path.join(work, title + ".log")
        self.process = x.start(argv + ["-e"] + command, cwd=folder, env=env, log=log)
        try:
            try:
                self.window = x.windows(self.process, ["--onlyvisible", "--name", "^%s$" % title],
                                        timeout=WAIT)[0]
            except machines.NotStarted:
                raise RuntimeError("xterm showed no window (see %s)" % log)
            x.xdotool("windowfocus", "--sync", self.window, check=True)
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def key(self, name):
        self.x.xdotool("windowfocus", "--sync", self.window, check=True)
        self.x.key(name)

    def cells(self):
        """The screen as xterm holds it now."""
        if os.path.exists(self.print_path):
            os.unlink(self.print_path)
        self.key("F12")
        deadline = time.monotonic() + WAIT
        while not os.path.exists(self.print_path):
            if time.monotonic() > deadline:
                raise RuntimeError("xterm printed no screen")
            time.sleep(POLL)
        with open(self.print_path, "rb") as f:
            return parse_xterm_print(f.read())

    def wait_for(self, predicate, what):
        deadline = time.monotonic() + WAIT
        while True:
            cells = self.cells()
            if predicate(cells):
                return cells
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("xterm showed no %s; its screen:\n%s" %
                                   (what, "\n".join(screen_record(cells)["text"])))
            time.sleep(POLL)

    def shot(self):
        """(width, height, rgb, cells) of the window, between two equal
        readings of its cells."""
        for _ in range(10):
            before = self.cells()
            result = subprocess.run(["import", "-window", self.window, "-depth", "8", "ppm:-"],
                                    env=self.x.env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT)
            if result.returncode != 0:
                raise RuntimeError("import: " + result.stderr.decode())
            if self.cells() == before:
                return machines.read_ppm(result.stdout) + (before,)
        raise RuntimeError("xterm's screen did not stand still")

    def close(self):
        """Lets xterm end with its program, or ends it."""
        machines.end(self.process, patience=5)


def xterm_version():
    result = subprocess.run(["xterm", "-version"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return result.stdout.decode().strip()


def linux_pictures(build, out, work):
    """The pictures made, each with its record, and what could not be made."""
    program = os.path.join(build, "tovren-setup")
    if not os.path.exists(program):
        raise Missing("%s is not built" % program)
    for tool, package in (("xterm", "xterm"), ("import", "imagemagick")):
        needs.tool(tool, package)
    records = {}
    problems = []
    with machines.XServer(screen="1024x768x24", log=os.path.join(work, "xvfb.log"), timeout=WAIT) as x:
        made_by = "%s, font %s, TERM=%s" % (xterm_version(), FONT, TERM)
        folder = os.path.join(work, "linux")
        os.mkdir(folder)
        demo_drivers(folder)
        shutil.copy(program, folder)

        with Xterm(x, work, folder, ["./tovren-setup"], "tovren-selection") as term:
            term.wait_for(lambda cells: shows(cells, LIST_TITLE), "driver list")
            width, height, rgb, cells = term.shot()
            records["linux-selection.png"] = picture(out, "linux-selection.png", made_by,
                                                     width, height, rgb, cells)
            term.key("Escape")

        if os.geteuid() != 0 or shutil.which("unshare") is None:
            problems.append("linux-disk-error.png: needs root and unshare (util-linux) for a "
                            "read-only disk in a private mount namespace")
        else:
            # The drivers and the program on a small tmpfs, then made
            # read-only: writing TOVREN.COM fails with EROFS, a disk error.
            script = ("mount -t tmpfs -o size=4m tovren-pictures disk && cp -p linux/* disk/ && "
                      "mount -o remount,ro disk && cd disk && exec ./tovren-setup")
            os.mkdir(os.path.join(work, "disk"))
            with Xterm(x, work, work, ["unshare", "-m", "sh", "-c", script],
                       "tovren-disk-error") as term:
                term.wait_for(lambda cells: shows(cells, LIST_TITLE), "driver list")
                term.key("Return")
                term.wait_for(lambda cells: shows(cells, DIALOG_LAST), "disk-error dialog")
                width, height, rgb, cells = term.shot()
                records["linux-disk-error.png"] = picture(out, "linux-disk-error.png", made_by,
                                                          width, height, rgb, cells)
                term.key("Escape")
    return records, problems
