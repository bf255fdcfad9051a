"""A private tmux server with one 80x25 window running a plain shell, as a
Terminal: tests type shell commands into it, send keys, poll the screen
until it shows what they wait for, and read it back as cells (cells.py).
Every server is taken down at the end of the run, or when the run is
stopped from outside."""

import atexit
import os
import signal
import subprocess
import sys
import time

from cells import COLUMNS, ROWS, Screen, parse_capture
from waiting import DEADLINE

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import needs  # noqa: E402

def terminfo_name():
    """tmux-256color when the terminfo database has it, else screen-256color."""
    for name in ("tmux-256color", "screen-256color"):
        if subprocess.run(["infocmp", name], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0:
            return name
    return "screen"


_live_servers = set()


def _socket_path(socket):
    folder = os.environ.get("TMUX_TMPDIR") or "/tmp"
    return os.path.join(folder, "tmux-%d" % os.getuid(), socket)


def _kill_server(socket):
    subprocess.run(["tmux", "-L", socket, "-f", "/dev/null", "kill-server"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _live_servers.discard(socket)
    # A killed server leaves its socket file behind.
    try:
        os.unlink(_socket_path(socket))
    except OSError:
        pass


def _kill_all():
    for socket in list(_live_servers):
        _kill_server(socket)


atexit.register(_kill_all)

# A test run stopped from outside (ctest's timeout) still takes its tmux
# servers down.
if signal.getsignal(signal.SIGTERM) == signal.SIG_DFL:
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))


class Terminal:
    """A private tmux server with one 80x25 window running a shell."""

    def __init__(self, folder, env=None, prefix=None):
        needs.tool("tmux", "tmux")
        needs.pseudo_terminal()
        self.folder = folder
        self.socket = "tovren-e2e-%d-%d" % (os.getpid(), id(self))
        self.term = terminfo_name()
        environment = {
            "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "TZ": "UTC",
            "PS1": "$ ", "HISTFILE": "/dev/null", "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        }
        # The sanitizer build's settings reach the program in the terminal too.
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                environment[name] = os.environ[name]
        environment.update(env or {})
        shell = "exec env -i %s %s bash --norc --noprofile" % (
            " ".join("%s=%s" % (k, _quote(v)) for k, v in environment.items()),
            "TERM=%s" % self.term)
        if prefix:
            shell = prefix + " " + _quote(shell)
        _live_servers.add(self.socket)
        # A server that does not come up with its shell is ended at once:
        # the caller never gets a Terminal to close.
        try:
            self._tmux("new-session", "-d", "-s", "boot", "-x", str(COLUMNS), "-y", str(ROWS), ";",
                       "set", "-g", "status", "off", ";",
                       "set", "-g", "default-terminal", self.term, ";",
                       "set", "-g", "history-limit", "0", ";",
                       "new-session", "-d", "-s", "e2e", "-x", str(COLUMNS), "-y", str(ROWS),
                       "-c", folder, shell, ";",
                       "kill-session", "-t", "boot")
            self.wait_for(lambda s: s.contains("$"), what="the shell prompt")
        except BaseException:
            self.close()
            raise

    # ---------------------------------------------------------------- tmux
    def _tmux(self, *args, check=True):
        result = subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
        if check and result.returncode != 0:
            raise RuntimeError("tmux %s failed: %s" % (" ".join(args),
                                                      result.stderr.decode(errors="replace")))
        return result.stdout.decode("utf-8", errors="replace")

    def close(self):
        if self.socket in _live_servers:
            _kill_server(self.socket)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # ---------------------------------------------------------------- input
    def type(self, text):
        """Types `text` literally, then Enter, as a command at the shell's
        prompt: first waits for the shell to show its prompt with the
        cursor after it.  (Typed ahead, while a command still runs, the
        text would be echoed by the terminal wherever the output stood,
        and the shell's next prompt would come below it.)"""
        self.wait_for_prompt()
        self._tmux("send-keys", "-t", "e2e", "-l", text)
        self._tmux("send-keys", "-t", "e2e", "Enter")

    def send(self, *keys):
        """tmux key names: Down, Up, Left, Right, Enter, Escape, r, ..."""
        for key in keys:
            self._tmux("send-keys", "-t", "e2e", key)

    def send_bytes(self, data):
        self._tmux("send-keys", "-t", "e2e", "-H", *["%02x" % b for b in data])

    def resize(self, columns, rows):
        self._tmux("resize-window", "-t", "e2e", "-x", str(columns), "-y", str(rows))

    def wait_for_prompt(self, timeout=DEADLINE):
        """Waits until the shell waits for a command: the cursor stands just
        after a prompt "$ " at the start of its row (what else the row shows
        is left alone: a shell prompt over a stopped program's picture)."""
        def ready(screen):
            column, row = self.cursor()
            return column == 3 and screen.text(row, 1, 2) == "$ "
        return self.wait_for(ready, timeout, what="the shell's prompt with the cursor after it")

    # --------------------------------------------------------------- output
    def capture(self):
        data = self._tmux("capture-pane", "-p", "-e", "-N", "-t", "e2e")
        return Screen(parse_capture(data), data)

    def query(self, fmt):
        return self._tmux("display-message", "-p", "-t", "e2e", fmt).strip()

    def alternate_on(self):
        return self.query("#{alternate_on}") == "1"

    def size(self):
        return tuple(int(v) for v in self.query("#{pane_width} #{pane_height}").split())

    def cursor(self):
        """(column, row) of the terminal cursor, 1-based."""
        x, y = self.query("#{cursor_x} #{cursor_y}").split()
        return int(x) + 1, int(y) + 1

    def record(self, path):
        """Appends everything the pane writes to the terminal to `path`."""
        self._tmux("pipe-pane", "-t", "e2e", "-o", "cat >> %s" % _quote(path))

    def stop_recording(self):
        self._tmux("pipe-pane", "-t", "e2e")

    def wait_for(self, predicate, timeout=DEADLINE, what="the screen"):
        """Polls the screen until predicate(screen) is true; the screen.
        `predicate` may be a text, which must appear on the screen."""
        if isinstance(predicate, str):
            text = predicate
            predicate = lambda s: s.contains(text)  # noqa: E731
            what = repr(text)
        deadline = time.monotonic() + timeout
        delay = 0.01
        while True:
            screen = self.capture()
            if predicate(screen):
                return screen
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s; the screen:\n%s"
                                     % (what, screen.dump(attributes=True)))
            time.sleep(delay)
            delay = min(delay * 2, 0.1)


def _quote(text):
    return "'" + text.replace("'", "'\\''") + "'"
