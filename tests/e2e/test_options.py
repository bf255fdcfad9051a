"""The Linux program's command line as GNU programs read theirs, one form a
row: abbreviations, "--", the --dir of the full-screen run, and the forms it
refuses (an unknown or repeated option, a missing value, any operand) with
one message and the usage line on standard error, status 1, no screen and
nothing touched.  Each row runs the real program from the shell in tmux."""

import os
import re
import shlex
import unittest

import fixtures
from harness import SOURCE, ProgramTest, wait_until, whole_selection_screen

LIST_TITLE = b"Sound Drivers Available"
USAGE = b"Usage: tovren-setup [--list | --install NAME | --query] [--dir DIR] | --help | --version\n"

# Two drivers in the folder "other" beside the program's, which --dir names,
# and TOVREN.COM there, a copy of the first of them.
OTHER = [("OTHER1.COM", b"Other folder, second"), ("OTHER2.COM", b"Other folder, first")]
OTHER_LISTED = b"OTHER2.COM\tOther folder, first\nOTHER1.COM\tOther folder, second\n"


def version_text():
    """What --version prints: the project's version, the copyright line of
    LICENSE as it stands in the source tree, and the short licence notice
    the GNU standards ask for (the terms stay in LICENSE)."""
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        version = re.search(r"project\(tovren_setup VERSION ([0-9.]+)", f.read()).group(1)
    with open(os.path.join(SOURCE, "LICENSE"), "rb") as f:
        lines = f.read().decode().splitlines()
    copyright = [line for line in lines if line.startswith("Copyright")]
    return ("tovren-setup (TOVREN Setup) %s\n" % version + "\n".join(copyright) + "\n"
            "License MIT: <https://opensource.org/licenses/MIT>\n"
            "This is free software: you are free to change and redistribute it.\n"
            "There is NO WARRANTY, to the extent permitted by law.\n").encode()


def refused(message):
    return b"tovren-setup: " + message + b"\n" + USAGE


NO_DRIVER = b"No driver selected.\n"
HELP = "help"        # stdout is the usage text
VERSION = "version"  # stdout is version_text()

# (arguments, status, standard output, standard error, the folder whose
# picker shows and is left with Esc, or None for no screen at all).  The
# shell runs in the program's folder; "other" lies beside it.
CASES = [
    ([], 1, NO_DRIVER, b"", "prog"),
    (["--dir", "../other"], 1, NO_DRIVER, b"", "other"),
    (["--dir=../other"], 1, NO_DRIVER, b"", "other"),
    (["--dir", "@/other"], 1, NO_DRIVER, b"", "other"),
    (["--dir", "."], 1, NO_DRIVER, b"", "prog"),
    (["--di", "../other"], 1, NO_DRIVER, b"", "other"),
    (["--d=../other"], 1, NO_DRIVER, b"", "other"),
    (["--"], 1, NO_DRIVER, b"", "prog"),
    (["--dir", "../other", "--"], 1, NO_DRIVER, b"", "other"),
    (["--li", "--dir", "../other"], 0, OTHER_LISTED, b"", None),
    (["--l", "--di=../other", "--"], 0, OTHER_LISTED, b"", None),
    (["--he"], 0, HELP, b"", None),
    (["--vers"], 0, VERSION, b"", None),
    (["--version", "--bogus"], 0, VERSION, b"", None),
    (["--", "--list"], 1, b"", refused(b"extra operand '--list'"), None),
    (["--", "--help"], 1, b"", refused(b"extra operand '--help'"), None),
    (["--foo"], 1, b"", refused(b"unrecognized option '--foo'"), None),
    (["--dir", "../other", "--directory=x"], 1, b"", refused(b"unrecognized option '--directory=x'"), None),
    (["--listing"], 1, b"", refused(b"unrecognized option '--listing'"), None),
    (["-x"], 1, b"", refused(b"invalid option -- 'x'"), None),
    (["--list", "--list"], 1, b"", refused(b"option '--list' given twice"), None),
    (["--dir", "../other", "--d", "../other"], 1, b"", refused(b"option '--dir' given twice"), None),
    (["--install", "D01.COM", "--inst", "D01.COM"], 1, b"", refused(b"option '--install' given twice"), None),
    (["--list", "--install", "D01.COM"], 1, b"", refused(b"give only one of --list, --install and --query"), None),
    (["--query", "--list"], 1, b"", refused(b"give only one of --list, --install and --query"), None),
    (["--install", "D01.COM", "--q"], 1, b"", refused(b"give only one of --list, --install and --query"), None),
    (["--query", "--qu"], 1, b"", refused(b"option '--query' given twice"), None),
    (["--query=TOVREN.COM"], 1, b"", refused(b"option '--query' doesn't allow an argument"), None),
    (["--query", "TOVREN.COM"], 1, b"", refused(b"extra operand 'TOVREN.COM'"), None),
    # --query in the program's folder and in the one --dir names ("@" is
    # the folder both lie in).
    (["--query"], 1, b"", b"tovren-setup: @/prog: no TOVREN.COM installed\n", None),
    (["--qu", "--dir", "../other"], 0, b"OTHER1.COM\tOther folder, second\n", b"", None),
    (["--dir=../other", "--query", "--"], 0, b"OTHER1.COM\tOther folder, second\n", b"", None),
    (["foo"], 1, b"", refused(b"extra operand 'foo'"), None),
    (["/?"], 1, b"", refused(b"extra operand '/?'"), None),
    (["--dir", "../other", "extra"], 1, b"", refused(b"extra operand 'extra'"), None),
    (["D01.COM", "--install", "D02.COM"], 1, b"", refused(b"extra operand 'D01.COM'"), None),
    (["--dir"], 1, b"", refused(b"option '--dir' requires an argument"), None),
    (["--inst"], 1, b"", refused(b"option '--install' requires an argument"), None),
    (["--list=all"], 1, b"", refused(b"option '--list' doesn't allow an argument"), None),
    # A folder that cannot be had is said as --list and --install say it.
    (["--dir", "../missing"], 1, b"",
     b"tovren-setup: cannot read the folder ../missing: No such file or directory\n", None),
    (["--dir="], 1, b"", b"tovren-setup: cannot read the folder : No such file or directory\n", None),
]


class CommandLineTable(ProgramTest):

    def setUp(self):
        super().setUp()
        self.first = {"prog": fixtures.add_twenty(self)[0]}
        self.other = os.path.join(self.work, "other")
        os.mkdir(self.other)
        for name, description in OTHER:
            self.add_driver(name, description, folder=self.other)
        self.add_driver("TOVREN.COM", OTHER[0][1], mtime=1e9, folder=self.other)
        self.first["other"] = OTHER[1][1]

    def snapshot(self):
        """Every file of both folders with its size and modification time."""
        state = {}
        for folder in (self.folder, self.other):
            for name in os.listdir(folder):
                info = os.stat(os.path.join(folder, name))
                state[os.path.join(folder, name)] = (info.st_size, info.st_mtime_ns)
        return state

    def run_row(self, term, arguments, picker):
        """Runs the program with `arguments` at the shell's prompt; (status,
        stdout, stderr, the bytes the pane was sent, the picker's screen)."""
        for name in ("status", "out", "err"):
            path = os.path.join(self.work, name)
            if os.path.exists(path):
                os.remove(path)
        record = os.path.join(self.work, "pane")
        open(record, "wb").close()
        words = [word.replace("@", self.work) for word in arguments]
        term.record(record)
        term.type("clear; ./tovren-setup %s > ../out 2> ../err; echo $? > ../status.tmp; "
                  "mv ../status.tmp ../status" % " ".join(shlex.quote(w) for w in words))
        screen = None
        status_file = os.path.join(self.work, "status")
        try:
            if picker:
                screen = term.wait_for(whole_selection_screen, what="the whole selection screen")
                term.send("Escape")
            wait_until(lambda: os.path.exists(status_file), what="the program to end")
        finally:
            if not os.path.exists(status_file):
                # A screen where none was expected waits for a key: end it,
                # so that the rows after this one still run.
                term.send("Escape")
                wait_until(lambda: os.path.exists(status_file), what="the program to end")
        term.wait_for_prompt()
        term.stop_recording()
        results = []
        for name in ("status", "out", "err", "pane"):
            with open(os.path.join(self.work, name), "rb") as f:
                results.append(f.read())
        return int(results[0]), results[1], results[2], results[3], screen

    def test_each_form(self):
        term = self.terminal()
        for arguments, status, out, err, picker in CASES:
            with self.subTest(arguments=arguments):
                before = self.snapshot()
                got_status, got_out, got_err, sent, screen = self.run_row(term, arguments, picker)
                err = err.replace(b"@", self.work.encode())
                self.assertEqual((got_status, got_err), (status, err), got_out)
                if out == HELP:
                    self.assertTrue(got_out.startswith(b"Usage: tovren-setup [--dir DIR]\n"), got_out)
                elif out == VERSION:
                    self.assertEqual(got_out, version_text())
                else:
                    self.assertEqual(got_out, out)
                if picker:
                    self.assertTrue(screen.contains(self.first[picker].decode("cp437")),
                                    screen.dump())
                    if picker == "other":
                        self.assertFalse(screen.contains(self.first["prog"].decode("cp437")),
                                         screen.dump())
                else:
                    self.assertNotIn(b"\x1b[?1049h", sent)
                    self.assertNotIn(LIST_TITLE, sent)
                self.assertEqual(self.snapshot(), before)


if __name__ == "__main__":
    unittest.main()
