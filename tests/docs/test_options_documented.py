"""The long options as each place that offers them names them: the
program's --help (its usage and its lists of options), the usage line a
usage error ends with, the man page's SYNOPSIS and OPTIONS, the README's
command line, and the words the bash completion offers.  An option added
to one and forgotten in another differs."""

import os
import re
import subprocess
import unittest

import documents
from documents import man_sections, read

OPTION = re.compile(r"(?<![\w-])--([a-z]+)")
COMPLETION = os.path.join(documents.SOURCE, "packaging", "completion", "tovren-setup.bash")


def options(text):
    return set(OPTION.findall(text.replace("\\-", "-")))


def usage_line():
    result = subprocess.run([documents.PROGRAM, "--bogus"], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=30)
    return result.stderr.decode().splitlines()[-1]


def readme_command_line():
    """The command block under the README's "Without the screen"."""
    text = read(documents.README)
    section = text[text.index("### Without the screen"):]
    return re.search(r"\n\n((?:    .*\n)+)", section).group(1)


def completion_words():
    return re.search(r'compgen -W "([^"]*)"', read(COMPLETION)).group(1)


class OptionsDocumented(unittest.TestCase):

    def test_every_place_names_the_same_options(self):
        if not os.path.exists(documents.PROGRAM):
            self.fail("no program built at %s" % documents.PROGRAM)
        help_text = documents.help_text()
        synopsis = help_text[:help_text.index("\n\n")]
        lists = help_text[help_text.index("Options:"):help_text.index("Options may be")]
        man = man_sections(read(documents.MAN_PAGE))
        places = {
            "--help's usage": options(synopsis),
            "--help's lists of options": options(lists),
            "the usage line": options(usage_line()),
            "the man page's SYNOPSIS": options("\n".join(man["SYNOPSIS"])),
            "the man page's OPTIONS": options("\n".join(
                line for line in man["OPTIONS"] if re.match(r"^\.B", line))),
            "the README's command line": options(readme_command_line()),
            "the bash completion": options(completion_words()),
        }
        wanted = places["--help's lists of options"]
        self.assertIn("query", wanted)
        for place, found in places.items():
            with self.subTest(place):
                self.assertEqual(found, wanted)

    def test_an_option_left_out_is_seen(self):
        self.assertEqual(options("tovren-setup [--list | --install NAME] [--dir DIR]"),
                         {"list", "install", "dir"})
        self.assertEqual(options(r".B \-\-query"), {"query"})
        self.assertNotIn("query", options("--querying x-query"))


if __name__ == "__main__":
    unittest.main()
