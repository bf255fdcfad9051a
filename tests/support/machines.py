"""The machines the tests and scripts/make-pictures run the programs on:

- XServer: a virtual X server (Xvfb) on a display number it picks itself,
  with the processes run on it (a window manager, terminal emulators), and
  xdotool to find their windows and type into them through XTEST, as a
  keyboard types;
- FreeDOS: the FreeDOS boot floppy in a headless qemu (Debian's
  qemu-system-i386), driven through qemu's monitor;
- a Linux guest: a kernel and an initramfs in a headless
  qemu-system-x86_64, its console read from its first serial port, for a
  run that ends by itself (linux_guest).

Each is a context manager that ends every process it started, on every
path; a process is started and ended by its PID.  A machine that cannot be
had skips the calling test through tests/needs.py, naming what is missing
(scripts/make-pictures reports the same skip as a picture not made).

FreeDOS in detail: a run boots a copy of the boot floppy (A:) whose
AUTOEXEC.BAT is the caller's batch, with a data floppy B: made with
mkfs.fat and filled with mtools (floppies.py), one fresh pair per run so
that runs may go on in parallel.  While the batch runs, the monitor sends
keys (sendkey), reads the text screen straight from guest memory (pmemsave
of B800h) and ejects, changes or write-protects the floppy in B:.  The
batch ends with QEXIT, a tiny DOS program that flushes DOS's buffers and
ends qemu through the isa-debug-exit port with the batch's errorlevel, so a
run never waits for a timeout; afterwards mtools reads both floppies.  The
boot image is a fixture beside the checkout (../shared/freedos/
boot144.img) or wherever TOVREN_FREEDOS_IMAGE points, never written: each
run works on a copy.
"""

import atexit
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))

import needs  # noqa: E402
from floppies import Floppy  # noqa: E402

SOURCE = os.environ.get("TOVREN_SOURCE") or os.path.normpath(os.path.join(HERE, "..", ".."))

WAIT = 30   # seconds for one awaited window, screen or answer
POLL = 0.05

# The Debian package of each program the machines run.
PACKAGES = {"Xvfb": "xvfb", "xdotool": "xdotool", "qemu-system-i386": "qemu-system-x86",
            "qemu-system-x86_64": "qemu-system-x86",
            "mcopy": "mtools", "mkfs.fat": "dosfstools"}


class NotStarted(RuntimeError):
    """A machine or a window did not come up."""


# Every process the machines started that has not been ended: ended when
# the run ends before its owner's clean-up could (a run stopped by SIGTERM,
# as ctest stops one that overran, or one whose clean-up never came), so
# that none outlives the run.
_running = set()


def _started(process):
    _running.add(process)
    return process


def _end_all():
    for process in list(_running):
        end(process, grace=2)


atexit.register(_end_all)
if signal.getsignal(signal.SIGTERM) == signal.SIG_DFL:
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))


def end(process, grace=10, patience=0):
    """Ends `process` unless it has ended: after `patience` seconds of
    waiting for it to end by itself, SIGTERM, then SIGKILL after `grace`
    seconds more."""
    try:
        _end(process, grace, patience)
    finally:
        _running.discard(process)


def _end(process, grace, patience):
    if process.poll() is not None:
        return
    if patience:
        try:
            process.wait(patience)
            return
        except subprocess.TimeoutExpired:
            pass
    process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


# ----------------------------------------------------------- the X server

class XServer:
    """Xvfb on a display number it picks itself (-displayfd).  `env` is the
    environment of a program on it: this display, a UTF-8 locale, and
    neither the caller's terminal (TERM, TMUX, COLUMNS, LINES) nor its X
    resources.  `log`: a file for Xvfb's messages (else they are dropped)."""

    def __init__(self, screen="1280x1024x24", log=None, timeout=WAIT):
        for tool in ("Xvfb", "xdotool"):
            needs.tool(tool, PACKAGES[tool])
        self.processes = []
        read_end, write_end = os.pipe()
        try:
            with open(log or os.devnull, "wb") as errors:
                self.xvfb = _started(subprocess.Popen(
                    ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen,
                     "-nolisten", "tcp", "-noreset"],
                    pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                    stdout=subprocess.DEVNULL, stderr=errors))
        except BaseException:
            os.close(read_end)
            raise
        finally:
            os.close(write_end)
        try:
            number = b""
            deadline = time.monotonic() + timeout
            while not number.endswith(b"\n"):
                ready, _, _ = select.select([read_end], [], [],
                                            max(0.1, deadline - time.monotonic()))
                chunk = os.read(read_end, 16) if ready else b""
                if not chunk:
                    self.close()
                    raise NotStarted("Xvfb did not start" + (" (see %s)" % log if log else ""))
                number += chunk
        finally:
            os.close(read_end)
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        for name in ("TERM", "TMUX", "COLUMNS", "LINES", "XENVIRONMENT", "XAPPLRESDIR",
                     "XUSERFILESEARCHPATH", "XFILESEARCHPATH"):
            self.env.pop(name, None)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def start(self, argv, cwd=None, env=None, log=None):
        """`argv` run on this display (`env`, if given, in place of the
        server's), its output dropped or its messages written to `log`;
        ended, if still running, when the server is."""
        with open(log or os.devnull, "wb") as errors:
            process = _started(subprocess.Popen(argv, cwd=cwd, env=env or self.env,
                                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                                stderr=errors))
        self.processes.append(process)
        return process

    def close(self):
        """Ends what runs on the display, then the server."""
        while self.processes:
            end(self.processes.pop())
        end(self.xvfb)

    def xdotool(self, *args, check=False, timeout=WAIT):
        """xdotool on this display; its output as text."""
        result = subprocess.run(["xdotool"] + list(args), env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                timeout=timeout)
        if check and result.returncode != 0:
            raise RuntimeError("xdotool %s: %s" % (" ".join(args), result.stderr))
        return result

    def windows(self, process, *searches, timeout=WAIT, what="a window"):
        """The windows of the first of `searches` (each xdotool search's
        arguments, e.g. ["--pid", "123"]) that finds any, once one does;
        NotStarted when `process` ends or `timeout` passes first."""
        deadline = time.monotonic() + timeout
        while True:
            for search in searches:
                found = self.xdotool("search", *search).stdout.split()
                if found:
                    return found
            if process.poll() is not None or time.monotonic() > deadline:
                raise NotStarted("no %s showed" % what)
            time.sleep(POLL)

    def focus(self, window, timeout=WAIT):
        """Gives `window` the keyboard: through the window manager, and
        straight (in case it is not up yet), with the pointer over it; waits
        until the window has it."""
        self.xdotool("mousemove", "--window", window, "20", "20")
        self.xdotool("windowactivate", "--sync", window)
        self.xdotool("windowfocus", "--sync", window)
        deadline = time.monotonic() + timeout
        while self.xdotool("getwindowfocus").stdout.strip() != window:
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for the keyboard's focus on window %s"
                                     % window)
            time.sleep(POLL)

    def key(self, name):
        """A key typed into the focused window through XTEST, as a keyboard
        types it (terminal emulators ignore keys sent to them as events)."""
        self.xdotool("key", "--clearmodifiers", name, check=True)


# ------------------------------------------------------- FreeDOS in qemu

IMAGE = os.environ.get("TOVREN_FREEDOS_IMAGE") or os.path.normpath(
    os.path.join(SOURCE, "..", "shared", "freedos", "boot144.img"))

# QEXIT n: flush DOS's buffers (0Dh), read the decimal n from the command
# tail, `out 0xf4, al` with AL = n (qemu then exits with 2n + 1), and 4Ch for
# a DOS where the port is not there.
#   b4 0d        mov ah,0Dh          cd 21     int 21h
#   be 81 00     mov si,81h          31 db     xor bx,bx
#   ac           lodsb               3c 20     cmp al,' '     74 fb  je -5
#   2c 30        sub al,'0'          3c 09     cmp al,9       77 0d  ja +13
#   88 c1        mov cl,al           b0 0a     mov al,10      f6 e3  mul bl
#   00 c8        add al,cl           88 c3     mov bl,al
#   ac           lodsb               eb ed     jmp -19
#   88 d8        mov al,bl           e6 f4     out 0F4h,al
#   b8 00 4c     mov ax,4C00h        cd 21     int 21h
QEXIT_COM = bytes.fromhex(
    "b40dcd21be810031dbac3c2074fb2c303c09770d88c1b00af6e300c888c3"
    "acebed88d8e6f4b8004ccd21")
# The errorlevel travels as 16 + level, so that qemu's own statuses (0, 1)
# never read as a result.
LEVEL_BASE = 16
HIGHEST_LEVEL = 5

BOOT_TIMEOUT = 60   # seconds from qemu's start to the end of the batch


def require_freedos():
    """Skips the calling test when the boot image or a tool is absent."""
    if not os.path.isfile(IMAGE):
        needs.capability(
            "the FreeDOS boot image, not found at %s (set TOVREN_FREEDOS_IMAGE to "
            "its path; see docs/development.md)" % IMAGE)
    for tool in ("qemu-system-i386", "mcopy", "mkfs.fat"):
        needs.tool(tool, PACKAGES[tool])


class MachineEnded(Exception):
    pass


class Screen:
    """The 80x25 text screen as guest memory holds it: (character,
    attribute) per cell, and the BIOS cursor of page 0."""

    def __init__(self, cells, cursor):
        self.cells = cells
        self.cursor = cursor

    def cell(self, column, row):
        at = ((row - 1) * 80 + column - 1) * 2
        return self.cells[at], self.cells[at + 1]

    def row_text(self, row):
        return bytes(self.cells[(row - 1) * 160:row * 160:2]).decode("cp437")

    def text(self):
        return "\n".join(self.row_text(row) for row in range(1, 26))

    def contains(self, text):
        return any(text in self.row_text(row) for row in range(1, 26))


class FreeDOS:
    """One FreeDOS run: the boot floppy copy (`a`), the data floppy (`b`),
    qemu and its monitor.  `programs`: files put on A: beside QEXIT.COM at
    the start, under their own names."""

    def __init__(self, programs=()):
        require_freedos()
        self.programs = list(programs)
        self.process = None
        self.sock = None
        self.status = None
        self.root = tempfile.mkdtemp(prefix="tovren-freedos-")
        try:
            self.a = Floppy(os.path.join(self.root, "A.img"), source=IMAGE)
            self.b = Floppy(os.path.join(self.root, "B.img"))
        except BaseException:
            self.cleanup()
            raise
        self.monitor_path = os.path.join(self.root, "monitor")

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.cleanup()

    def cleanup(self):
        if self.process is not None:
            end(self.process, grace=0)
            self.process.stdout.close()
        if self.sock is not None:
            self.sock.close()
        shutil.rmtree(self.root, ignore_errors=True)

    # --------------------------------------------------------------- batch

    def start(self, lines, after=(), b_read_only=False, devices=()):
        """Boots with a batch of `lines` (run from A:\\), its errorlevel
        caught, then `after`, then QEXIT with that errorlevel.  `devices`
        are more of qemu's arguments (a hard disk, say)."""
        batch = ["@ECHO OFF"] + list(lines)
        for level in range(HIGHEST_LEVEL, -1, -1):
            batch.append("IF ERRORLEVEL %d GOTO L%d" % (level, level))
        for level in range(HIGHEST_LEVEL, -1, -1):
            batch += [":L%d" % level, "SET EL=%d" % (LEVEL_BASE + level), "GOTO END"]
        batch += [":END"] + list(after) + ["A:", "A:\\QEXIT %EL%"]
        self.a.put("AUTOEXEC.BAT", ("\r\n".join(batch) + "\r\n").encode("ascii"))
        self.a.put("QEXIT.COM", QEXIT_COM)
        for program in self.programs:
            with open(program, "rb") as f:
                self.a.put(os.path.basename(program), f.read())
        drive_b = "if=floppy,index=1,format=raw,file=%s" % self.b.path
        if b_read_only:
            drive_b += ",readonly=on"
        self.process = _started(subprocess.Popen(
            ["qemu-system-i386", "-display", "none", "-no-reboot", "-m", "16",
             "-drive", "if=floppy,index=0,format=raw,file=%s" % self.a.path,
             "-drive", drive_b, "-boot", "a",
             "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04",
             "-monitor", "unix:%s,server,nowait" % self.monitor_path,
             "-serial", "none", "-parallel", "none", "-net", "none"] + list(devices),
            cwd=self.root, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT))
        self.started = time.monotonic()
        self.connect()

    def connect(self):
        deadline = time.monotonic() + WAIT
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(self.monitor_path)
                break
            except OSError:
                self.sock.close()
                self.sock = None
                if self.process.poll() is not None or time.monotonic() > deadline:
                    raise AssertionError("qemu's monitor did not come up: %s" % self.output())
                time.sleep(POLL)
        self.sock.settimeout(WAIT)
        self.read_prompt()

    def read_prompt(self):
        data = b""
        while not data.endswith(b"(qemu) "):
            chunk = self.sock.recv(4096)
            if not chunk:
                raise EOFError("qemu closed its monitor")
            data += chunk
        return data

    def monitor(self, command):
        """One monitor command, answered once qemu has carried it out.
        MachineEnded when qemu is gone (the batch may end at any time)."""
        try:
            self.sock.sendall(command.encode("ascii") + b"\n")
            return self.read_prompt().decode("latin-1")
        except (OSError, EOFError) as error:
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                raise error
            raise MachineEnded("qemu ended (status %d)" % self.process.returncode)

    def output(self):
        if self.process.poll() is None:
            return "(qemu still running)"
        return self.process.stdout.read().decode("latin-1")

    # ---------------------------------------------------- screen and keys

    def screen(self, address=0xB8000):
        """80x25 cells from `address` on (another display page, or the
        monochrome screen at B0000h)."""
        # The monitor reads "4000 /path" as a division: names relative to
        # qemu's directory, the run's own.
        self.monitor("pmemsave %#x 4000 screen.bin" % address)
        self.monitor("pmemsave 0x450 2 cursor.bin")
        with open(os.path.join(self.root, "screen.bin"), "rb") as f:
            cells = f.read()
        with open(os.path.join(self.root, "cursor.bin"), "rb") as f:
            position = f.read()
        if len(cells) != 4000 or len(position) != 2:
            raise AssertionError("pmemsave gave %d and %d bytes" % (len(cells), len(position)))
        return Screen(cells, (position[0] + 1, position[1] + 1))

    def wait_for(self, predicate, what, timeout=WAIT, address=0xB8000):
        """Polls the screen until `predicate(screen)` holds; the screen."""
        deadline = time.monotonic() + timeout
        while True:
            if self.process.poll() is not None:
                raise AssertionError("qemu ended (status %s) while waiting for %s" %
                                     (self.process.returncode, what))
            try:
                screen = self.screen(address)
            except MachineEnded as ended:
                raise AssertionError("%s while waiting for %s" % (ended, what))
            if predicate(screen):
                return screen
            if time.monotonic() > deadline:
                raise AssertionError("no %s within %d s; the screen:\n%s" %
                                     (what, timeout, screen.text()))
            time.sleep(POLL)

    def key(self, name):
        self.monitor("sendkey %s" % name)

    def memory(self, address, size):
        self.monitor("pmemsave %#x %d memory.bin" % (address, size))
        with open(os.path.join(self.root, "memory.bin"), "rb") as f:
            return f.read()

    def screendump(self):
        """(width, height, rgb) of the VGA picture qemu shows now."""
        path = os.path.join(self.root, "shot.ppm")
        self.monitor("screendump " + path)
        with open(path, "rb") as f:
            return read_ppm(f.read())

    def bios_ticks(self):
        """The BIOS's count of timer ticks (18.2 a second) since midnight:
        time as the machine itself lived it, which stands still while a
        busy host gives qemu no processor."""
        return int.from_bytes(self.memory(0x46C, 4), "little")

    def settle(self, ticks=9):
        """Waits until the machine itself has lived `ticks` BIOS timer ticks,
        however slowly a busy host runs it."""
        start = self.bios_ticks()
        deadline = time.monotonic() + WAIT
        while 0 <= self.bios_ticks() - start < ticks:
            if time.monotonic() > deadline:
                raise AssertionError("the machine's clock stood still")
            time.sleep(POLL)

    def keyboard_empty(self):
        """The BIOS's keyboard buffer holds no key (head = tail), or the run
        has ended."""
        try:
            data = self.memory(0x41A, 4)
        except MachineEnded:
            return True
        return data[0:2] == data[2:4]

    # -------------------------------------------------------------- floppy

    def eject_b(self):
        self.monitor("eject -f floppy1")

    def insert_b(self, read_only=False):
        self.monitor("change floppy1 %s raw %s" %
                     (os.path.basename(self.b.path), "read-only" if read_only else "read-write"))

    # ----------------------------------------------------------------- end

    def finish(self, timeout=BOOT_TIMEOUT):
        """Waits for the batch to end qemu; the errorlevel it caught."""
        remaining = max(1.0, timeout - (time.monotonic() - self.started))
        try:
            code = self.process.wait(remaining)
        except subprocess.TimeoutExpired:
            screen = self.screen()
            raise AssertionError("the run did not end within %d s; the screen:\n%s" %
                                 (timeout, screen.text()))
        if code < 2 * LEVEL_BASE + 1:
            raise AssertionError("qemu ended with %d, not through QEXIT: %s" % (code, self.output()))
        return (code - 1) // 2 - LEVEL_BASE

    def ended(self):
        return self.process.poll() is not None


def read_ppm(data):
    """(width, height, rgb) of a binary PPM (P6, maxval 255), as qemu's
    screendump and ImageMagick's import write it."""
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        end_of_field = at
        while not data[end_of_field:end_of_field + 1].isspace():
            end_of_field += 1
        fields.append(data[at:end_of_field])
        at = end_of_field
    at += 1
    if fields[0] != b"P6" or fields[3] != b"255":
        raise RuntimeError("not an 8-bit binary PPM: %r" % fields)
    width, height = int(fields[1]), int(fields[2])
    rgb = data[at:at + width * height * 3]
    if len(rgb) != width * height * 3:
        raise RuntimeError("the PPM is cut short")
    return width, height, rgb


# ---------------------------------------------------------- a Linux guest

def linux_guest(kernel, initrd, append, devices=(), accel="tcg", memory=384, timeout=600):
    """Boots `kernel` with `initrd` and the command line `append` in a
    headless qemu-system-x86_64 (one processor, `accel`: "kvm" or "tcg"),
    with `devices` (more of qemu's arguments), and waits for the guest to
    power off; its console (the first serial port), or NotStarted with it
    when the guest is not done within `timeout` seconds (qemu is ended)."""
    qemu = needs.tool("qemu-system-x86_64", PACKAGES["qemu-system-x86_64"])
    output = tempfile.TemporaryFile()
    process = subprocess.Popen(
        [qemu, "-machine", "pc,accel=" + accel, "-m", str(memory), "-smp", "1", "-nodefaults",
         "-display", "none", "-monitor", "none", "-serial", "stdio", "-no-reboot",
         "-kernel", kernel, "-initrd", initrd, "-append", append] + list(devices),
        stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT)
    try:
        process.wait(timeout)
        finished = True
    except subprocess.TimeoutExpired:
        finished = False
    finally:
        end(process, grace=2)
        output.seek(0)
        console = output.read().decode(errors="replace")
        output.close()
    if not finished:
        raise NotStarted("the guest was not done within %d s; its console:\n%s" % (timeout, console))
    return console
