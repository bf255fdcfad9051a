"""The README's pictures as committed (docs/pictures/): each one shown by
the README, each file what its record (screens.json, written by
scripts/make-pictures) says it is, and the record made from the files of
the repository as they are now.  test_pictures remakes them and compares."""

import hashlib
import json
import os
import re
import unittest

import documents
from documents import PICTURES, png_chunks, png_pixels, read

RECORD = os.path.join(PICTURES, "screens.json")
STALE = "; run scripts/make-pictures (after a build) and commit docs/pictures/"


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


class Committed(unittest.TestCase):

    def setUp(self):
        if not os.path.exists(RECORD):
            self.fail("no %s%s" % (RECORD, STALE))
        self.record = load(RECORD)

    def test_the_readme_shows_every_picture(self):
        readme = read(documents.README)
        links = re.findall(r"!\[[^\]]*\]\(([^)\s]+)\)", readme)
        links += re.findall(r"<img\b[^>]*\bsrc=\"([^\"]+)\"", readme)
        for link in links:
            with self.subTest(link=link):
                self.assertTrue(os.path.isfile(os.path.join(documents.SOURCE, link)),
                                "the README shows %s, which is not there" % link)
        shown = {os.path.normpath(link) for link in links}
        for name in sorted(self.record["pictures"]):
            self.assertIn(os.path.join("docs", "pictures", name), shown,
                          "the README does not show %s" % name)
        self.assertGreaterEqual(len(self.record["pictures"]), 3)

    def test_each_picture_is_what_its_record_says(self):
        for name, entry in sorted(self.record["pictures"].items()):
            with self.subTest(name=name):
                with open(os.path.join(PICTURES, name), "rb") as f:
                    data = f.read()
                kinds = [kind for kind, _ in png_chunks(data)]
                self.assertEqual(set(kinds), {b"IHDR", b"IDAT", b"IEND"} | ({b"PLTE"} & set(kinds)),
                                 "no time, text or other extra chunk in %s" % name)
                width, height, pixels = png_pixels(data)
                self.assertEqual([width, height], entry["size"])
                self.assertEqual(hashlib.sha256(pixels).hexdigest(), entry["pixels"],
                                 "%s is not the picture its record describes%s" % (name, STALE))
                self.assertEqual(len(entry["text"]), 25)

    def test_the_recorded_inputs_are_the_files_now(self):
        for path, digest in sorted(self.record["inputs"].items()):
            with self.subTest(path=path):
                with open(os.path.join(documents.SOURCE, path), "rb") as f:
                    self.assertEqual(hashlib.sha256(f.read()).hexdigest(), digest,
                                     "%s changed since the pictures were made%s" % (path, STALE))


if __name__ == "__main__":
    unittest.main()
