"""Runs DOS programs in a headless DOSBox (Debian's package) over temporary
folders, one fresh folder per run so that runs may go on in parallel.

A run is a batch file of commands in drive C: (the run's folder); DOSBox
exits at its end.  Each run is wrapped in `timeout`, since a DOS program
waiting for a key that never comes would keep DOSBox alive for ever, and
since DOSBox exits 0 whatever happened, callers check the files the batch
leaves behind rather than its status.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

BUILD = os.environ.get("TOVREN_BUILD") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "build-dos")
SOURCE = os.environ.get("TOVREN_SOURCE") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..")
DOS_DIR = os.path.join(BUILD, "dos")
SETUP_EXE = os.path.join(DOS_DIR, "SETUP.EXE")
DOSTEST_EXE = os.path.join(DOS_DIR, "DOSTEST.EXE")

RUN_TIMEOUT = 60  # seconds for one whole DOSBox run; a healthy one takes ~1

sys.path.insert(0, os.path.join(SOURCE, "tests"))
import needs  # noqa: E402

# A test run stopped from outside (ctest's timeout) ends through its clean-up
# and the run's own, DOSBox's included.
if signal.getsignal(signal.SIGTERM) == signal.SIG_DFL:
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))


def dosbox_binary():
    """DOSBox's path; skips the calling test when it is not installed."""
    return needs.tool("dosbox", "dosbox")


_label_count = [0]


def exact_errorlevel_lines(target, highest=4):
    """Batch lines that write the exact errorlevel of the last program into
    `target` ("0" to str(highest), or "more").  DOSBox's shell opens a
    redirection even for an IF that is false, so each level jumps to a line
    of its own instead."""
    _label_count[0] += 1
    tag = "E%d" % _label_count[0]
    lines = ["IF ERRORLEVEL %d GOTO %sM" % (highest + 1, tag)]
    for level in range(highest, -1, -1):
        lines.append("IF ERRORLEVEL %d GOTO %sL%d" % (level, tag, level))
    lines += [":%sM" % tag, "ECHO more> %s" % target, "GOTO %sX" % tag]
    for level in range(highest, -1, -1):
        lines += [":%sL%d" % (tag, level), "ECHO %d> %s" % (level, target), "GOTO %sX" % tag]
    lines.append(":%sX" % tag)
    return lines


class DosboxRun:
    """One temporary folder as drive C: (and optional further drives), a
    batch file, and one DOSBox run of it."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="tovren-dos-")
        self.c = os.path.join(self.root, "c")
        os.mkdir(self.c)
        self.drives = {"C": self.c}

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def add_drive(self, letter):
        folder = os.path.join(self.root, letter.lower())
        os.mkdir(folder)
        self.drives[letter.upper()] = folder
        return folder

    def path(self, *parts, drive="C"):
        return os.path.join(self.drives[drive], *parts)

    def put(self, name, data, drive="C"):
        target = self.path(*name.split("\\"), drive=drive)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)
        return target

    def copy_in(self, source, name, drive="C"):
        target = self.path(*name.split("\\"), drive=drive)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(source, target)
        return target

    def read(self, name, drive="C"):
        with open(self.path(*name.split("\\"), drive=drive), "rb") as f:
            return f.read()

    def exists(self, name, drive="C"):
        return os.path.exists(self.path(*name.split("\\"), drive=drive))

    def run(self, batch_lines, timeout=RUN_TIMEOUT, as_user=None):
        """Runs the batch (a list of lines) from C:\\ and returns DOSBox's
        own output, for diagnostics.  `as_user` is a command prefix that runs
        DOSBox with other rights (see unprivileged_prefix); the run's folder
        is then opened to everyone."""
        binary = dosbox_binary()
        self.put("RUN.BAT", ("\r\n".join(["@echo off"] + batch_lines) + "\r\n").encode("ascii"))
        mounts = []
        for letter, folder in sorted(self.drives.items()):
            mounts.append('mount %s "%s"' % (letter.lower(), folder))
        conf = os.path.join(self.root, "dosbox.conf")
        with open(conf, "w") as f:
            f.write("\n".join([
                "[sdl]", "fullscreen=false", "output=surface", "usescancodes=false",
                "[dosbox]", "machine=svga_s3", "memsize=16", "captures=" + self.root,
                "[render]", "frameskip=0", "aspect=false",
                "[cpu]", "core=normal", "cputype=auto", "cycles=max",
                "[mixer]", "nosound=true",
                "[speaker]", "pcspeaker=false", "tandy=off", "disney=false",
                "[sblaster]", "sbtype=none",
                "[gus]", "gus=false",
                "[midi]", "mpu401=none",
                "[joystick]", "joysticktype=none",
                "[serial]", "serial1=disabled", "serial2=disabled",
                "[dos]", "xms=true", "ems=true", "umb=true", "keyboardlayout=auto",
                "[autoexec]", "@echo off"] + mounts + ["c:", "cd \\", "call RUN.BAT", "exit", ""]))
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
                   HOME=self.root)
        prefix = []
        if as_user is not None:
            prefix = list(as_user)
            for folder, dirs, files in os.walk(self.root):
                os.chmod(folder, 0o777)
                for name in files:
                    path = os.path.join(folder, name)
                    if os.stat(path).st_mode & 0o200:
                        os.chmod(path, 0o666)
        process = subprocess.Popen(
            ["timeout", "-k", "5", str(timeout)] + prefix + [binary, "-conf", conf, "-exit"],
            cwd=self.root, env=env, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            output, _ = process.communicate()
        finally:
            # A run interrupted here (a test stopped by SIGTERM) takes
            # DOSBox with it: timeout passes the signal on.
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            process.stdout.close()
        self.timed_out = process.returncode in (124, 137)
        return output.decode("latin-1")


# util-linux's setpriv: a command prefix that runs a program as root without
# the right to override file permissions, and one that runs it as the
# unprivileged user nobody.
ROOT_WITHOUT_OVERRIDE = ["setpriv", "--inh-caps=-dac_override,-dac_read_search",
                         "--bounding-set=-dac_override,-dac_read_search"]
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def prefix_works(prefix):
    """Whether this machine lets the prefix take effect (a container may
    withhold the capabilities setpriv needs)."""
    try:
        return subprocess.run(prefix + ["true"], stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
    except OSError:
        return False


def make_driver(description, code=b"\xB8\x00\x4C\xCD\x21"):
    """A driver file: a jump over the header, "TOVREN", a version, the
    40-byte description (NUL-padded), then code."""
    if isinstance(description, str):
        description = description.encode("cp437")
    return b"\xEB\x32\x90" + b"TOVREN" + b"\x01\x00\x00" + description[:40].ljust(40, b"\0") + code
