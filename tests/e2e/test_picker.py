"""The selection screen with twenty drivers, scrolled through a real
terminal, and Esc giving the user's own screen back."""

import os
import unittest

import fixtures
from harness import ProgramTest, list_problems, main_window_problems, shell_lines

# With 20 entries in 13 rows: (indices, first entry shown, bar row, top
# marker, bottom marker); the first entry and the bar row as functions of k.
VIEWS = [
    (range(0, 7), lambda k: 0, lambda k: 7 + k, False, True),
    (range(7, 13), lambda k: k - 6, lambda k: 13, True, True),
    (range(13, 14), lambda k: 7, lambda k: 13, True, False),
    (range(14, 20), lambda k: 7, lambda k: k, True, False),
]


def prompt_after(screen, text):
    """Whether `text` is on the screen with the shell's prompt on the row
    below it."""
    found = screen.find(text)
    return found is not None and found[1] < len(screen.lines()) and \
        shell_lines(screen)[found[1]] == "$"


def view(k):
    for indices, first, bar, top, bottom in VIEWS:
        if k in indices:
            return first(k), bar(k), top, bottom
    raise ValueError(k)


class SelectionScreen(ProgramTest):

    def wait_for_index(self, term, descriptions, k, how):
        first, bar, top, bottom = view(k)

        def shows(screen):
            return not list_problems(screen, descriptions, first, bar, top, bottom)

        try:
            screen = term.wait_for(shows, what="index %d" % k)
        except AssertionError:
            screen = term.capture()
            self.fail("after %s, at index %d:\n%s\n%s" % (
                how, k, "\n".join(list_problems(screen, descriptions, first, bar, top, bottom)),
                screen.dump(attributes=True)))
        return screen

    def test_scrolling_through_twenty_drivers_and_back(self):
        descriptions = fixtures.add_twenty(self)
        term = self.terminal()
        self.start(term)
        screen = self.wait_for_index(term, descriptions, 0, "the start")
        self.assertEqual(main_window_problems(screen), [], screen.dump(attributes=True))
        self.assertTrue(term.alternate_on())

        for k in range(1, 20):
            term.send("Down")
            screen = self.wait_for_index(term, descriptions, k, "Down")
        self.assertEqual(main_window_problems(screen), [])

        # Down at the last entry changes nothing: one Up lands on 18.
        term.send("Down", "Up")
        self.wait_for_index(term, descriptions, 18, "Down at the end, then Up")
        for k in range(17, -1, -1):
            term.send("Up")
            screen = self.wait_for_index(term, descriptions, k, "Up")
        self.assertEqual(main_window_problems(screen), [])

        # Up at the first entry changes nothing; Right and Left act as
        # Down and Up.
        term.send("Up", "Right", "Right")
        self.wait_for_index(term, descriptions, 2, "Up at the start, Right, Right")
        term.send("Left")
        self.wait_for_index(term, descriptions, 1, "Left")
        # Keys outside the table change nothing.
        term.send("x", "Home", "PageDown", "Space", "Right")
        self.wait_for_index(term, descriptions, 2, "other keys, then Right")

        term.send("Escape")
        self.assertEqual(self.status(), 1)
        self.assertEqual(self.stdout(), b"No driver selected.\n")
        self.assertFalse(os.path.exists(self.path("TOVREN.COM")))

    def test_escape_gives_the_users_screen_back(self):
        fixtures.add_twenty(self)
        term = self.terminal()
        term.type("clear; printf 'before %s\\n' one two three")
        # The shell's prompt under the output, before the next command is
        # typed: typed ahead, the tty would echo it above the prompt.
        before = term.wait_for(lambda s: prompt_after(s, "before three"),
                               what="the prompt after the output")
        before_lines = shell_lines(before)
        prompt_row = before.find("before three")[1] + 1

        self.start(term, redirect=False)
        term.wait_for(lambda s: s.contains("Sound Drivers Available"),
                      what="the selection screen")
        term.send("Down", "Down")
        term.wait_for(lambda s: s.attribute(30, 9) == 0x0F, what="the bar on row 9")
        term.send("Escape")
        self.assertEqual(self.status(), 1)
        # The status lands before the shell prints its next prompt: wait
        # for the prompt under the message.
        after = term.wait_for(lambda s: prompt_after(s, "No driver selected."),
                              what="the message and the next prompt")
        lines = shell_lines(after)

        self.assertFalse(term.alternate_on())
        self.assertEqual(lines[:prompt_row - 1], before_lines[:prompt_row - 1])
        self.assertTrue(lines[prompt_row - 1].startswith("$ ./tovren-setup;"), lines)
        # The message stands at the shell's cursor: the line after the command.
        self.assertEqual(lines[prompt_row], "No driver selected.")
        self.assertEqual(lines[prompt_row + 1], "$")
        self.assertFalse(any("Sound Drivers" in line for line in lines))
        self.assertFalse(os.path.exists(self.path("TOVREN.COM")))


if __name__ == "__main__":
    unittest.main()
