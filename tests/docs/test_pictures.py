"""The README's pictures (docs/pictures/) are current.

"Current" is judged on what the pictures show, not on their pixels alone:
scripts/make-pictures records beside them, for each picture, the screen it
shows cell by cell (characters and colours, read from the terminal emulator
or from video memory), what drew it (xterm's or qemu's version, the font),
and a hash of its pixels; and hashes of its own inputs in the repository.
Here the script runs again into a temporary folder, and

- each screen it pictures now must be the recorded one, cell for cell, so
  a change to what either program draws shows as a stale picture;
- where the same tools drew it, the pixels must be the same too (the
  pictures are reproducible); with other versions of xterm, its font or
  qemu the pixels may differ and are not compared;
- (test_picture_files checks the committed files against their record,
  the record's input hashes, and that the README shows every picture.)

Remade pictures need Xvfb, xterm, xdotool and ImageMagick (the Linux
program), root and unshare (its disk-error dialog), and qemu, mtools and
the FreeDOS boot floppy (SETUP.EXE); what cannot be made here is skipped,
saying what is missing.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import documents
import needs
from documents import PICTURES
from test_picture_files import RECORD, STALE, load


class Remade(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="tovren-docs-pictures-")
        result = subprocess.run([sys.executable, documents.MAKE_PICTURES, "--build", documents.BUILD,
                                 "--out", cls.out], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=500)
        cls.output = (result.stdout + result.stderr).decode(errors="replace")
        cls.status = result.returncode
        cls.not_made = re.findall(r"^make-pictures: not made: (.*)$", cls.output, re.M)
        if cls.status == 3 and not [n for n in os.listdir(cls.out) if n.endswith(".png")]:
            shutil.rmtree(cls.out, ignore_errors=True)
            # A tool scripts/install-deps installs is named as such, so
            # that the run's verdict counts it.
            tools = [n[n.index(needs.TOOL):] for n in cls.not_made if needs.TOOL in n]
            if tools:
                raise unittest.SkipTest(tools[0])
            raise unittest.SkipTest("the pictures cannot be made here: " + "; ".join(cls.not_made))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, ignore_errors=True)

    def test_the_pictures_show_what_the_programs_draw_now(self):
        self.assertIn(self.status, (0, 3), self.output)
        committed = load(RECORD)["pictures"]
        remade = load(os.path.join(self.out, "screens.json"))["pictures"]
        for name in sorted(committed):
            with self.subTest(name=name):
                if name not in remade:
                    reasons = [n for n in self.not_made if n.startswith(name) or
                               n.startswith(name.split("-")[0] + " pictures")]
                    self.skipTest("%s not made here: %s" % (name, "; ".join(reasons) or self.output))
                old, new = committed[name], remade[name]
                self.assertEqual(new["text"], old["text"],
                                 "%s shows other text than the program draws now%s" % (name, STALE))
                self.assertEqual(new["colours"], old["colours"],
                                 "%s shows other colours than the program draws now%s" % (name, STALE))
                if new["made_by"] == old["made_by"]:
                    self.assertEqual(new["pixels"], old["pixels"],
                                     "%s: the same tools drew other pixels" % name)
                    with open(os.path.join(self.out, name), "rb") as f:
                        again = f.read()
                    with open(os.path.join(PICTURES, name), "rb") as f:
                        self.assertEqual(again, f.read(), "%s: the same pixels, other bytes" % name)
                else:
                    print("%s: drawn here by %s, recorded from %s: pixels not compared"
                          % (name, new["made_by"], old["made_by"]))
        self.assertEqual(sorted(remade), sorted(set(remade) & set(committed)),
                         "the script made pictures the record does not have" + STALE)


if __name__ == "__main__":
    unittest.main()
