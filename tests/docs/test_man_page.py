"""The man page: lint-clean under mandoc and groff, with the sections a
reader looks for, dated by SOURCE_DATE_EPOCH, and naming the folders of the
install it comes with."""

import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import documents
import needs
from documents import man_sections, read

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "KEYS", "EXIT STATUS",
            "ENVIRONMENT", "FILES", "SEE ALSO"]
CHANGELOG = os.path.join(documents.SOURCE, "debian", "changelog")
MAN_SCRIPT = os.path.join(documents.SOURCE, "packaging", "man-page.cmake")


def th_date(source):
    return re.search(r'^\.TH \S+ \S+ "([^"]*)"', source, re.M).group(1)


def lint(path):
    """What mandoc -Tlint and groff -ww say about the page (each line a
    complaint), or a skip when either is not installed."""
    for tool, package in (("mandoc", "mandoc"), ("groff", "groff")):
        needs.tool(tool, package)
    said = []
    for command in (["mandoc", "-Tlint", path], ["groff", "-ww", "-z", "-man", path]):
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL)
        said += result.stdout.decode(errors="replace").splitlines()
        if result.returncode != 0:
            said.append("%s ended with status %d" % (command[0], result.returncode))
    return said


class BuiltPage(unittest.TestCase):

    def setUp(self):
        if not os.path.exists(documents.MAN_PAGE):
            self.fail("the build wrote no man page at %s" % documents.MAN_PAGE)
        self.source = read(documents.MAN_PAGE)

    def test_lint_clean(self):
        self.assertEqual(lint(documents.MAN_PAGE), [])

    def test_sections_in_order(self):
        present = [name for name in man_sections(self.source) if name in SECTIONS]
        self.assertEqual(present, SECTIONS)

    def test_every_exit_status_has_an_entry(self):
        text = "\n".join(man_sections(self.source)["EXIT STATUS"])
        tags = re.findall(r"^\.TP\n\.BI? (\S+)(?: (\S+))?$", text, re.M)
        self.assertEqual(sorted(set("".join(tag) for tag in tags)), ["0", "1", "128+N", "2"])
        # The statuses of the scripting options, and of --help, have their own paragraphs.
        for mode in ("list", "install", "query", "help", "version"):
            self.assertIn("\\-\\-" + mode, text)
        self.assertIn("Usage: tovren-setup", text, "the usage line a usage error ends with")

    def test_environment_names_what_the_program_reads(self):
        text = "\n".join(man_sections(self.source)["ENVIRONMENT"])
        for name in ("TERM", "TERMINFO", "LANG", "LC_ALL", "LINES", "COLUMNS"):
            self.assertRegex(text, r"(?m)^\.BR? .*\b%s\b" % name, name)

    def test_no_name_is_left_unfilled(self):
        self.assertNotRegex(self.source, r"@[A-Z_]+@")

    def test_the_version_text_shown_is_what_the_program_prints(self):
        if not os.path.exists(documents.PROGRAM):
            self.fail("no program built at %s" % documents.PROGRAM)
        options = "\n".join(man_sections(self.source)["OPTIONS"])
        shown = re.search(r"^\.B \\-\\-version\n.*?^\.nf\n(.*?)^\.fi$", options, re.M | re.S)
        self.assertIsNotNone(shown, "no text of --version under OPTIONS")
        printed = subprocess.run([documents.PROGRAM, "--version"], stdout=subprocess.PIPE,
                                 stdin=subprocess.DEVNULL, timeout=30, check=True).stdout.decode()
        self.assertEqual(shown.group(1).replace("\\-", "-"), printed)


class Dating(unittest.TestCase):
    """packaging/man-page.cmake: SOURCE_DATE_EPOCH's day, else the day of
    the changelog's latest entry."""

    def write(self, epoch):
        folder = tempfile.mkdtemp(prefix="tovren-man-")
        self.addCleanup(shutil.rmtree, folder, True)
        output = os.path.join(folder, "page.1")
        env = dict(os.environ)
        env.pop("SOURCE_DATE_EPOCH", None)
        if epoch is not None:
            env["SOURCE_DATE_EPOCH"] = epoch
        subprocess.run(["cmake", "-DTEMPLATE=" + documents.MAN_TEMPLATE, "-DOUTPUT=" + output,
                        "-DVERSION=9.9", "-DDATA_PATH=/opt/t/share/tovren-setup",
                        "-DBIN_PATH=/opt/t/bin", "-DCHANGELOG=" + CHANGELOG, "-P", MAN_SCRIPT],
                       env=env, check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        return read(output)

    def test_date_from_source_date_epoch_or_the_changelog(self):
        latest = re.search(r"^ -- .*  \w+, (\d+) (\w+) (\d{4}) ", read(CHANGELOG), re.M)
        months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
        changelog_day = "%s-%02d-%02d" % (latest.group(3), months.index(latest.group(2)) + 1,
                                          int(latest.group(1)))
        for epoch, day in (("1700000000", "2023-11-14"),    # 22:13 UTC
                           ("951782400", "2000-02-29"),     # midnight UTC
                           (None, changelog_day), ("", changelog_day)):
            with self.subTest(epoch=epoch):
                page = self.write(epoch)
                self.assertEqual(th_date(page), day)
                self.assertIn('"TOVREN Setup 9.9"', page)
                self.assertIn("/opt/t/share/tovren-setup/dos/SETUP.EXE", page)


class InstalledPage(unittest.TestCase):
    """`cmake --install --prefix`: the installed page and guide name that
    prefix's folders, the page SOURCE_DATE_EPOCH's day at the install."""

    def test_install_under_another_prefix(self):
        prefix = tempfile.mkdtemp(prefix="tovren-prefix-")
        self.addCleanup(shutil.rmtree, prefix, True)
        env = dict(os.environ, SOURCE_DATE_EPOCH="1000000000")
        result = subprocess.run(["cmake", "--install", documents.BUILD, "--prefix", prefix],
                                env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertEqual(result.returncode, 0, result.stdout.decode(errors="replace"))
        page = os.path.join(prefix, "share", "man", "man1", "tovren-setup.1.gz")
        with gzip.open(page, "rt", encoding="utf-8") as f:
            source = f.read()
        self.assertEqual(th_date(source), "2001-09-09")
        files = "\n".join(man_sections(source)["FILES"])
        shares = re.findall(r"^\.I (/\S*share/tovren-setup\S*)$", files, re.M)
        self.assertEqual(shares, [prefix + "/share/tovren-setup/drivers/",
                                  prefix + "/share/tovren-setup/dos/SETUP.EXE"])
        self.assertIn(prefix + "/share/bash-completion/completions/tovren-setup", files)
        self.assertNotIn("/usr/", source)
        # The guide beside it speaks of the same install, and of nothing
        # of the kit's.
        with open(os.path.join(prefix, "share", "doc", "tovren-setup", "README")) as f:
            guide = f.read()
        for path in ("/bin/tovren-setup", "/share/tovren-setup/drivers/",
                     "/share/tovren-setup/dos/SETUP.EXE", "/share/doc/tovren-setup/copyright",
                     "/share/bash-completion/completions/tovren-setup"):
            self.assertIn(prefix + path, guide)
            self.assertTrue(os.path.lexists(prefix + path), prefix + path)
        for wrong in ("/usr/", "@", "TOVREN1", "LINUX/"):
            self.assertNotIn(wrong, guide)
        plain = os.path.join(prefix, "tovren-setup.1")
        with open(plain, "w", encoding="utf-8") as f:
            f.write(source)
        self.assertEqual(lint(plain), [])


if __name__ == "__main__":
    unittest.main()
