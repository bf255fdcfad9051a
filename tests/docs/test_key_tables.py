"""The keys as the README, the man page and --help list them: the same keys,
in the same places (the list, the disk-error dialog), doing the same
things, whatever words each document uses for it."""

import os
import unittest

import documents
from documents import help_keys, man_keys, readme_keys

README_TABLE = """\
| Key | Effect |
|---|---|
| Up, Left / Down, Right | move the highlight bar |
| Enter | install the highlighted driver as TOVREN.COM |
| Esc | leave without installing |
| Ctrl-C, Ctrl-Break | do nothing (on DOS neither ends SETUP.EXE) |
| R, r or Insert (disk-error dialog) | retry the failed disk operation |
| Esc (disk-error dialog) | terminate Setup |
"""

HELP_KEYS = """\
Keys (the keypad's too, with NumLock off):
  Up, Left / Down, Right   move the highlight bar
  Enter                    install the highlighted driver
  Esc                      leave without installing
  Ctrl-C, Ctrl-Break       nothing is done; they are ignored
In the disk-error dialog:
  R, r or Insert           retry the failed disk operation
  Esc                      terminate Setup

Exit status:
"""

MAN_KEYS = r""".SH KEYS
The keypad's keys count as the gray keys with NumLock off.
.TP
.BR Up ", " Left " / " Down ", " Right
Move the highlight bar.
.TP
.BR Enter
Install the highlighted driver as TOVREN.COM.
.TP
.B Esc
Leave without installing.
.TP
.BR Ctrl\-C ", " Ctrl\-Break
Do nothing; on DOS neither ends
.BR SETUP.EXE .
.TP
.BR R ", " r " or " Insert " (disk-error dialog)"
Retry the failed disk operation.
.TP
.BR Esc " (disk-error dialog)"
Terminate Setup.
.PP
Every other key does nothing.
.SH EXIT STATUS
"""


class Parsing(unittest.TestCase):
    """The comparison itself: lenient on wording, strict on keys."""

    def test_other_words_for_the_same_keys_compare_equal(self):
        reworded = (README_TABLE
                    .replace("leave without installing", "cancel: nothing is installed")
                    .replace("retry the failed disk operation", "try again")
                    .replace("terminate Setup", "end Setup (status 2)")
                    .replace("| Esc |", "| ESC |"))
        self.assertEqual(readme_keys(reworded), readme_keys(README_TABLE))
        self.assertEqual(help_keys(HELP_KEYS), readme_keys(README_TABLE))
        # The paragraph after the last entry is no part of its effect.
        self.assertEqual(man_keys(MAN_KEYS), readme_keys(README_TABLE))

    def test_a_key_missing_added_or_doing_something_else_differs(self):
        cases = [
            ("Insert missing", "R, r or Insert", "R or r"),
            ("a key added", "| Enter |", "| Enter, Space |"),
            ("Esc terminates in the list", "leave without installing", "terminate Setup"),
            ("directions swapped", "Up, Left / Down, Right", "Down, Right / Up, Left"),
            ("dialog key in the list", "R, r or Insert (disk-error dialog)", "R, r or Insert"),
            ("Ctrl-C leaves", "do nothing (on DOS neither ends SETUP.EXE)", "leave Setup"),
            ("Ctrl-Break missing", "| Ctrl-C, Ctrl-Break |", "| Ctrl-C |"),
        ]
        reference = readme_keys(README_TABLE)
        for name, old, new in cases:
            with self.subTest(name):
                self.assertIn(old, README_TABLE)
                self.assertNotEqual(readme_keys(README_TABLE.replace(old, new)), reference)

    def test_an_effect_of_unknown_meaning_is_an_error(self):
        with self.assertRaises(ValueError):
            readme_keys(README_TABLE.replace("terminate Setup", "does something"))


class Documents(unittest.TestCase):

    def setUp(self):
        for path, what in ((documents.PROGRAM, "tovren-setup"),
                           (documents.MAN_PAGE, "the build's man page")):
            if not os.path.exists(path):
                self.fail("%s is not built (%s)" % (what, path))

    def test_readme_man_page_and_help_list_the_same_keys(self):
        readme = readme_keys(documents.read(documents.README))
        man = man_keys(documents.read(documents.MAN_PAGE))
        usage = help_keys(documents.help_text())
        self.assertIn(("dialog", "Insert"), readme)
        self.assertEqual(man, readme, "the man page's KEYS and the README's key table")
        self.assertEqual(usage, readme, "--help's keys and the README's key table")


if __name__ == "__main__":
    unittest.main()
