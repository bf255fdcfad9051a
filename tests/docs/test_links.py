"""The links of the README and the documents of docs/: every relative link
names a file of the tree, and every anchor a heading of its target, as
GitHub makes anchors; each document of docs/ is reached from the README or
from another document; and no line of them is longer than lintian lets a
line of the source package be."""

import os
import shutil
import tempfile
import unittest

import documents
from documents import anchors, broken_links, github_anchor, links, markdown_documents


class Anchors(unittest.TestCase):

    def test_headings_give_githubs_anchors(self):
        cases = [
            ("Using it", "using-it"),
            ("The DOS program's two witnesses", "the-dos-programs-two-witnesses"),
            ("What each suite needs, and its skips", "what-each-suite-needs-and-its-skips"),
            ("Without the screen: --list and --install", "without-the-screen---list-and---install"),
            ("The `--dir` option", "the---dir-option"),
            ("Keys from a file (Linux)", "keys-from-a-file-linux"),
            ("80×25 screens", "8025-screens"),
            ("Driver files up to 4 GiB − 1", "driver-files-up-to-4-gib--1"),
            ("A [linked](other.md) *word* and **bold**", "a-linked-word-and-bold"),
            ("Ünïcode letters stay", "ünïcode-letters-stay"),
            ("snake_case_name", "snake_case_name"),
            ("  Trailing closers  ##", "trailing-closers"),
        ]
        for heading, anchor in cases:
            with self.subTest(heading):
                self.assertEqual(anchors("## %s\n" % heading), {anchor})
        self.assertEqual(github_anchor("Using it"), "using-it")

    def test_repeated_headings_are_numbered(self):
        text = "# Tests\n\n## Tests\n\n### Tests\n\n## Other\n"
        self.assertEqual(anchors(text), {"tests", "tests-1", "tests-2", "other"})

    def test_code_is_no_heading(self):
        text = "```\n# not a heading\n```\n\n    # nor this\n\n# Real\n"
        self.assertEqual(anchors(text), {"real"})

    def test_html_anchors_count(self):
        self.assertEqual(anchors('<a name="here"></a>\n'), {"here"})


class Links(unittest.TestCase):

    def test_links_outside_code(self):
        text = ("See [one](a.md), ![a picture](p.png \"title\") and [two](<b c.md#x>).\n"
                "Not `[this](code.md)`, nor\n\n    [indented](code.md)\n\n"
                "```\n[fenced](code.md)\n```\n"
                "[ref]: d.md#y\n"
                '<img src="e.png"> [nested [brackets]](f.md)\n')
        self.assertEqual([target for _, target in links(text)],
                         ["a.md", "p.png", "b c.md#x", "d.md#y", "f.md", "e.png"])

    def test_indented_list_continuations_are_prose(self):
        text = "- an item\n  that goes on [here](g.md)\n"
        self.assertEqual([target for _, target in links(text)], ["g.md"])


class Checker(unittest.TestCase):
    """broken_links over a small tree of documents written here."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tovren-links-")
        self.addCleanup(shutil.rmtree, self.root)
        self.write("docs/guide.md", "# Guide\n\n## The keys\n\n## Tests\n\n## Tests\n")
        self.write("docs/pictures/a.png", "")
        self.write("scripts/run-tests", "")

    def write(self, name, text):
        path = os.path.join(self.root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def check(self, text):
        self.write("README.md", "# Top\n\n## Using it\n\n" + text + "\n")
        return broken_links("README.md", self.root)

    def test_good_links_pass(self):
        good = ("[guide](docs/guide.md), [keys](docs/guide.md#the-keys), "
                "[again](docs/guide.md#tests-1), [here](#using-it), "
                "![a](docs/pictures/a.png), [folder](docs/pictures/), "
                "[script](scripts/run-tests), [web](https://example.org/x#y), "
                "[mail](mailto:dev@example.org), [spaces](docs/%67uide.md)")
        self.assertEqual(self.check(good), [])

    def test_each_broken_link_is_named(self):
        cases = [
            ("a missing file", "[gone](docs/gone.md)", "no such file"),
            ("a misspelt picture", "![a](docs/pictures/b.png)", "no such file"),
            ("a missing anchor", "[keys](docs/guide.md#keys)", "no heading or anchor 'keys'"),
            ("a repeat too many", "[t](docs/guide.md#tests-2)", "no heading or anchor"),
            ("an anchor of this file", "[x](#installing-it)", "no heading or anchor"),
            ("an anchor into a script", "[s](scripts/run-tests#top)", "without headings"),
            ("out of the tree", "[up](../elsewhere.md)", "outside the tree"),
            ("an absolute path", "[abs](/usr/share/doc/x)", "absolute path"),
        ]
        for name, text, said in cases:
            with self.subTest(name):
                wrong = self.check("Some text.\n\n" + text)
                self.assertEqual(len(wrong), 1, wrong)
                self.assertIn("README.md:7:", wrong[0])
                self.assertIn(said, wrong[0])

    def test_links_from_a_subfolder_are_relative_to_it(self):
        self.write("docs/other.md", "[back](../README.md#using-it) [bad](README.md)\n")
        self.check("")
        wrong = broken_links("docs/other.md", self.root)
        self.assertEqual(len(wrong), 1, wrong)
        self.assertIn("docs/other.md:1: README.md: no such file", wrong[0])


class TheDocuments(unittest.TestCase):
    maxDiff = None

    def test_every_relative_link_resolves(self):
        found = markdown_documents()
        self.assertIn("README.md", found)
        self.assertIn(os.path.join("docs", "development.md"), found)
        wrong = [line for document in found for line in broken_links(document)]
        self.assertEqual(wrong, [], "broken links:\n" + "\n".join(wrong))

    def test_every_document_of_docs_is_linked_from_another(self):
        found = markdown_documents()
        targets = set()
        for document in found:
            folder = os.path.dirname(os.path.join(documents.SOURCE, document))
            for _, target in links(documents.read(os.path.join(documents.SOURCE, document))):
                name = target.partition("#")[0]
                if name and not documents.SCHEME.match(name):
                    aimed = os.path.normpath(os.path.join(folder, name))
                    if aimed != os.path.normpath(os.path.join(documents.SOURCE, document)):
                        targets.add(aimed)
        for document in found:
            if document.startswith("docs" + os.sep):
                with self.subTest(document):
                    self.assertIn(os.path.join(documents.SOURCE, document), targets,
                                  "no other document links to %s" % document)

    def test_no_line_runs_past_lintians_limit(self):
        # lintian's very-long-line-length-in-source-file: 512 characters.
        long_lines = []
        for document in markdown_documents():
            text = documents.read(os.path.join(documents.SOURCE, document))
            for number, line in enumerate(text.splitlines(), 1):
                if len(line) > 512:
                    long_lines.append("%s:%d: %d characters" % (document, number, len(line)))
        self.assertEqual(long_lines, [])


if __name__ == "__main__":
    unittest.main()
