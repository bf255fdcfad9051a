"""Runs DOS programs on a real DOS kernel: the FreeDOS boot floppy in a
headless qemu (Debian's qemu-system-i386), one fresh pair of floppy images
per run, so that runs may go on in parallel.

A run boots a copy of the boot floppy (A:) whose AUTOEXEC.BAT is the test's
batch, with a data floppy B: made with mkfs.fat and filled with mtools.  The
test talks to qemu's human monitor on a unix socket while the batch runs:
keys (sendkey), the text screen straight from guest memory (pmemsave of
B800h), the floppy in B: ejected, changed or write-protected.  The batch ends
with QEXIT, a tiny DOS program of the tests' own that flushes DOS's buffers
and ends qemu through the isa-debug-exit port with the batch's errorlevel,
so a run never waits for a timeout; afterwards mtools reads both floppies.

The boot image is a fixture beside the checkout (../shared/freedos/
boot144.img) or wherever TOVREN_FREEDOS_IMAGE points; without it every test
skips with a message saying so.  The image itself is never written: each run
works on a copy.
"""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "dos"))

import dosbox  # noqa: E402  (paths of the built programs)
from fixtures import DRIVERS, Dump, driver  # noqa: E402,F401

IMAGE = os.environ.get("TOVREN_FREEDOS_IMAGE") or os.path.normpath(
    os.path.join(dosbox.SOURCE, "..", "shared", "freedos", "boot144.img"))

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
WAIT_TIMEOUT = 30   # seconds for one awaited screen
POLL = 0.05

MTOOLS_ENV = dict(os.environ, TZ="UTC", MTOOLS_TWENTY_FOUR_HOUR_CLOCK="1",
                  MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="1")


def require():
    """Skips the calling test when the boot image or a tool is absent."""
    if not os.path.isfile(IMAGE):
        dosbox.needs.capability(
            "the FreeDOS boot image, not found at %s (set TOVREN_FREEDOS_IMAGE to "
            "its path; see the README)" % IMAGE)
    for tool, package in (("qemu-system-i386", "qemu-system-x86"), ("mcopy", "mtools"),
                          ("mkfs.fat", "dosfstools")):
        dosbox.needs.tool(tool, package)
    for program in (dosbox.SETUP_EXE, dosbox.DOSTEST_EXE):
        if not os.path.exists(program):
            raise AssertionError("%s is not built" % program)


def mtool(*args, check=True):
    result = subprocess.run(list(args), env=MTOOLS_ENV, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if check and result.returncode != 0:
        raise AssertionError("%s failed: %s" % (" ".join(args), result.stderr.decode()))
    return result


def dos_path(name):
    return "::/" + name.replace("\\", "/").lstrip("/")


class MachineEnded(Exception):
    pass


class Floppy:
    """A 1.44 MB FAT image, read and written with mtools.  Names are DOS
    paths without the drive ("SOUND\\MID.COM")."""

    def __init__(self, path, source=None):
        self.path = path
        if source is None:
            subprocess.run(["mkfs.fat", "-C", path, "1440"], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        else:
            shutil.copyfile(source, path)
            os.chmod(path, 0o644)

    def mkdir(self, name):
        mtool("mmd", "-i", self.path, dos_path(name))

    def put(self, name, data, mtime=None, attributes=""):
        """Writes a file; `mtime` (seconds since the epoch, UTC) becomes its
        DOS date and time, `attributes` is any of "rhs"."""
        with tempfile.NamedTemporaryFile(delete=False) as f:
            f.write(data)
            local = f.name
        try:
            if mtime is not None:
                os.utime(local, (mtime, mtime))
            mtool("mcopy", "-o", "-m", "-i", self.path, local, dos_path(name))
        finally:
            os.unlink(local)
        if attributes:
            mtool("mattrib", "-i", self.path, *["+" + a for a in attributes], dos_path(name))

    def read(self, name):
        result = mtool("mcopy", "-n", "-i", self.path, dos_path(name), "-", check=False)
        if result.returncode != 0:
            return None
        return result.stdout

    def exists(self, name):
        return mtool("mdir", "-a", "-i", self.path, dos_path(name), check=False).returncode == 0

    def names(self, directory=""):
        """The 8.3 names in a directory, hidden and system files included."""
        listing = mtool("mdir", "-a", "-i", self.path, dos_path(directory)).stdout.decode("ascii")
        names = []
        for line in listing.splitlines():
            parts = line.split()
            if len(parts) >= 4 and line[:1] not in (" ", "") and parts[0] not in (".", ".."):
                if parts[1] == "<DIR>":
                    names.append(parts[0])
                elif len(line) > 9 and line[9:12].strip():
                    names.append("%s.%s" % (line[:8].strip(), line[9:12].strip()))
                else:
                    names.append(line[:8].strip())
        return names

    def listing(self, name):
        """mdir's line for a file: "NAME EXT size YYYY-MM-DD HH:MM"."""
        for line in mtool("mdir", "-a", "-i", self.path, dos_path(name)).stdout.decode().splitlines():
            if line[:8].strip() and line[:1] != " ":
                base, _, ext = name.split("\\")[-1].partition(".")
                if line[:8].strip() == base and line[9:12].strip() == ext:
                    return " ".join(line.split())
        raise AssertionError("mdir shows no " + name)

    def attributes(self, name):
        """The attribute letters mattrib shows ("A", "R", "H", "S")."""
        line = mtool("mattrib", "-i", self.path, dos_path(name)).stdout.decode()
        return set(line.split("::")[0].replace(" ", ""))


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


class Machine:
    """One FreeDOS run: the boot floppy copy, the data floppy, qemu and its
    monitor."""

    def __init__(self):
        require()
        self.root = tempfile.mkdtemp(prefix="tovren-freedos-")
        self.a = Floppy(os.path.join(self.root, "A.img"), source=IMAGE)
        self.b = Floppy(os.path.join(self.root, "B.img"))
        self.monitor_path = os.path.join(self.root, "monitor")
        self.process = None
        self.sock = None
        self.status = None

    def cleanup(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.process is not None:
            self.process.stdout.close()
        if self.sock is not None:
            self.sock.close()
        shutil.rmtree(self.root, ignore_errors=True)

    # --------------------------------------------------------------- batch

    def start(self, lines, after=(), b_read_only=False):
        """Boots with a batch of `lines` (run from A:\\), its errorlevel
        caught, then `after`, then QEXIT with that errorlevel."""
        batch = ["@ECHO OFF"] + list(lines)
        for level in range(HIGHEST_LEVEL, -1, -1):
            batch.append("IF ERRORLEVEL %d GOTO L%d" % (level, level))
        for level in range(HIGHEST_LEVEL, -1, -1):
            batch += [":L%d" % level, "SET EL=%d" % (LEVEL_BASE + level), "GOTO END"]
        batch += [":END"] + list(after) + ["A:", "A:\\QEXIT %EL%"]
        self.a.put("AUTOEXEC.BAT", ("\r\n".join(batch) + "\r\n").encode("ascii"))
        self.a.put("QEXIT.COM", QEXIT_COM)
        with open(dosbox.DOSTEST_EXE, "rb") as f:
            self.a.put("DOSTEST.EXE", f.read())
        drive_b = "if=floppy,index=1,format=raw,file=%s" % self.b.path
        if b_read_only:
            drive_b += ",readonly=on"
        self.process = subprocess.Popen(
            ["qemu-system-i386", "-display", "none", "-no-reboot", "-m", "16",
             "-drive", "if=floppy,index=0,format=raw,file=%s" % self.a.path,
             "-drive", drive_b, "-boot", "a",
             "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04",
             "-monitor", "unix:%s,server,nowait" % self.monitor_path,
             "-serial", "none", "-parallel", "none", "-net", "none"],
            cwd=self.root, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT)
        self.started = time.monotonic()
        self.connect()

    def connect(self):
        deadline = time.monotonic() + WAIT_TIMEOUT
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
        self.sock.settimeout(WAIT_TIMEOUT)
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

    def wait_for(self, predicate, what, timeout=WAIT_TIMEOUT, address=0xB8000):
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

    def bios_ticks(self):
        """The BIOS's count of timer ticks (18.2 a second) since midnight:
        time as the machine itself lived it, which stands still while a
        busy host gives qemu no processor."""
        return int.from_bytes(self.memory(0x46C, 4), "little")

    def settle(self, ticks=9):
        """Waits until the machine itself has lived `ticks` BIOS timer ticks,
        however slowly a busy host runs it."""
        start = self.bios_ticks()
        deadline = time.monotonic() + WAIT_TIMEOUT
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


# ------------------------------------------------------------ the setup runs

PROGRAM_DIR = "SOUND"
SETUP = "B:\\SOUND\\SETUP.EXE"
# 2001-09-09 01:46:40 UTC: an even second, so DOS keeps it exactly.
SOURCE_TIME = 1_000_000_000
LIST_TITLE = "Sound Drivers Available"
DIALOG_TEXT = "A disk error has occured!"
DIALOG_LAST_LINE = "Press ESC to terminate Install Program."


def dialog_cells(under):
    """`under` (4000 bytes) with the disk-error dialog drawn over it: a
    single-line frame (15,10)-(66,16) white on red, blanks inside, the three
    lines centred on column 40."""
    cells = bytearray(under)
    attribute = 0x4F

    def put(column, row, character):
        at = ((row - 1) * 80 + column - 1) * 2
        cells[at:at + 2] = bytes([character, attribute])

    for row in range(10, 17):
        for column in range(15, 67):
            put(column, row, 0x20)
    for column in range(16, 66):
        put(column, 10, 0xC4)
        put(column, 16, 0xC4)
    for row in range(11, 16):
        put(15, row, 0xB3)
        put(66, row, 0xB3)
    put(15, 10, 0xDA)
    put(66, 10, 0xBF)
    put(15, 16, 0xC0)
    put(66, 16, 0xD9)
    for row, text in ((11, DIALOG_TEXT), (14, "Press 'R' to retry."),
                      (15, DIALOG_LAST_LINE)):
        start = 41 - len(text) // 2  # columns 29-53, 32-50, 22-60
        for i, ch in enumerate(text.encode("ascii")):
            put(start + i, row, ch)
    return bytes(cells)


def showing_list(screen):
    """The list box drawn, its entries in, and the bar (white on black) on
    its first row: the picker is waiting for keys."""
    return (screen.contains(LIST_TITLE) and screen.cell(17, 7)[1] == 0x0F and
            screen.cell(62, 7)[1] == 0x0F)


def showing_dialog(screen):
    """The dialog drawn to its last line."""
    return screen.contains(DIALOG_TEXT) and screen.contains(DIALOG_LAST_LINE)


class SetupTestCase(unittest.TestCase):
    """A machine with SETUP.EXE and the sample drivers in B:\\SOUND."""

    def setUp(self):
        self.machine = Machine()
        self.addCleanup(self.machine.cleanup)
        self.b = self.machine.b
        self.b.mkdir(PROGRAM_DIR)
        with open(dosbox.SETUP_EXE, "rb") as f:
            self.b.put(PROGRAM_DIR + "\\SETUP.EXE", f.read())

    def add_drivers(self, drivers=DRIVERS):
        for name, description in drivers:
            self.b.put(PROGRAM_DIR + "\\" + name, driver(description), mtime=SOURCE_TIME)

    def start_setup(self, redirect="> A:\\OUT.TXT", after=(), spy=False, before=(), **options):
        """`before`, the user's screen painted, SETUP run from A:\\ (under
        DOSTEST SPY, which logs to A:\\SPY.TXT, if asked), then the screen,
        cursor and directories dumped to A:\\DUMP.BIN."""
        command = SETUP + " " + redirect
        if spy:
            command = "A:\\DOSTEST SPY A:\\SPY.TXT " + command
        self.machine.start(list(before) + ["A:\\DOSTEST PAINT", command],
                           after=["A:\\DOSTEST DUMP A:\\DUMP.BIN"] + list(after), **options)

    def pick(self, *keys):
        """Waits for the driver list, sends `keys` and waits for the run to
        end; the errorlevel it caught."""
        self.machine.wait_for(showing_list, "the driver list")
        for key in keys:
            self.machine.key(key)
        return self.machine.finish()

    def dump(self):
        data = self.machine.a.read("DUMP.BIN")
        self.assertIsNotNone(data, "the run left no DUMP.BIN")
        return Dump(data)

    def spy_log(self):
        data = self.machine.a.read("SPY.TXT")
        self.assertIsNotNone(data, "DOSTEST SPY left no log")
        return dict(line.split(" ", 1) for line in data.decode().splitlines())

    def temporary_files(self):
        """The copy's temporary files in the program's folder: TOVREN.$$$
        and TOVREN.$01 to TOVREN.$15."""
        return [n for n in self.b.names(PROGRAM_DIR) if n.startswith("TOVREN.$")]
