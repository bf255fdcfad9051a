"""The bash completion as a user meets it: the file `cmake --install`
puts in share/bash-completion/completions/, loaded into a plain bash in
tmux, completing what is typed there with Tab: the long options, the
folders after --dir, and after --install the drivers' names, as --list
run through the command word as typed gives them (the current folder for
the bare name, the folder of a path, a --dir typed on the line), whatever the
case typed."""

import os
import shutil
import subprocess
import tempfile
import unittest

from harness import BUILD, SOURCE, Terminal, make_driver
from waiting import DEADLINE

# Two folders of drivers: the current one, and one named by --dir or by the
# path of a link to the program in it.
SOUND = {"DAC16.COM": b"16-bit Stereo DAC", "DEFAULT.COM": b"Default Output",
         "dsp.com": b"Signal Processor", "MIDI.COM": b"MIDI Interface",
         "DRIVE.TXT": None}
OTHER = {"DRUMS.COM": b"Drum Machine", "DIGI.COM": b"Digital Output",
         "WAVE.COM": b"Wavetable"}

# (what is typed, the keys after it, what the line or the screen then shows,
# what it must not show)
CASES = [
    ("tovren-setup --inst", "\tD", ["$ tovren-setup --install D"], []),
    ("tovren-setup --l", "\t", ["$ tovren-setup --list "], []),
    ("tovren-setup --", "\t\t", ["--dir", "--list", "--install", "--query", "--help", "--version"],
     []),
    # The drivers of the current folder, the program run by its bare name.
    ("tovren-setup --install D", "\t\t", ["DAC16.COM", "DEFAULT.COM", "DSP.COM"],
     ["MIDI.COM", "DRIVE.TXT", "DRUMS.COM"]),
    # The typed prefix in any case; one match is completed whole.
    ("tovren-setup --install mi", "\t", ["$ tovren-setup --install MIDI.COM"], []),
    ("tovren-setup --inst dac", "\t", ["$ tovren-setup --inst DAC16.COM"], []),
    # A --dir typed before, in either form: that folder's drivers.
    ("tovren-setup --dir ../other --install D", "\t\t", ["DRUMS.COM", "DIGI.COM"],
     ["DAC16.COM", "DEFAULT.COM"]),
    ("tovren-setup --dir=../other --install D", "\t\t", ["DRUMS.COM", "DIGI.COM"],
     ["DAC16.COM", "DEFAULT.COM"]),
    # ... or after the word, the cursor moved back to it.
    ("tovren-setup --install w --dir ../other", "\x1b[D" * len(" --dir ../other") + "\t",
     ["$ tovren-setup --install WAVE.COM"], []),
    # Run by a path, the folder of that path.
    ("../other/tovren-setup --install D", "\t\t", ["DRUMS.COM", "DIGI.COM"], ["DAC16.COM"]),
    # Folders after --dir.
    ("tovren-setup --dir ../oth", "\t", ["$ tovren-setup --dir ../other/"], []),
]


class Completion(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tovren-completion-")
        cls.prefix = os.path.join(cls.work, "prefix")
        result = subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.prefix],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if result.returncode != 0:
            shutil.rmtree(cls.work, ignore_errors=True)
            raise AssertionError("cmake --install failed:\n" + result.stdout)
        cls.script = os.path.join(cls.prefix, "share", "bash-completion", "completions",
                                  "tovren-setup")
        for folder, drivers in (("sound", SOUND), ("other", OTHER)):
            os.mkdir(os.path.join(cls.work, folder))
            for name, description in drivers.items():
                with open(os.path.join(cls.work, folder, name), "wb") as f:
                    f.write(make_driver(description) if description else b"text\n")
        os.symlink(os.path.join(cls.prefix, "bin", "tovren-setup"),
                   os.path.join(cls.work, "other", "tovren-setup"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_the_script_is_installed_where_bash_completion_looks(self):
        self.assertTrue(os.path.isfile(self.script), self.script)
        with open(os.path.join(SOURCE, "packaging", "completion", "tovren-setup.bash"), "rb") as a, \
                open(self.script, "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_tab_completes(self):
        term = Terminal(os.path.join(self.work, "sound"), env={
            "PATH": "%s:/usr/bin:/bin" % os.path.join(self.prefix, "bin")})
        self.addCleanup(term.close)
        term.type("source %s && clear" % self.script)
        for typed, keys, shown, hidden in CASES:
            with self.subTest(typed + repr(keys)):
                term.wait_for_prompt()
                try:
                    term.send_bytes(typed.encode())
                    term.wait_for(typed)
                    term.send_bytes(keys.encode())
                    screen = term.wait_for(lambda s: all(s.contains(t) for t in shown),
                                           timeout=DEADLINE, what="%r" % shown)
                    for text in hidden:
                        self.assertFalse(screen.contains(text), screen.dump())
                finally:
                    # The line given up, the screen cleared for the next case.
                    term.send("C-c")
                    term.type("clear")
                    term.wait_for(lambda s: s.text(1).rstrip() == "$", what="a cleared screen")

if __name__ == "__main__":
    unittest.main()
