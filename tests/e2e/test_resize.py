"""A terminal made smaller while the list is open gets a message instead of
a broken picture, and the picture comes back whole at 80x25."""

import unittest

import fixtures
from harness import ProgramTest, bar_text, list_problems, main_window_problems


class Resize(ProgramTest):

    def test_smaller_and_back(self):
        descriptions = fixtures.add_twenty(self)
        term = self.terminal()
        self.start(term)
        term.wait_for("Sound Drivers Available")
        for _ in range(8):
            term.send("Down")
        # Index 8: the list has scrolled by two, both markers shown.
        before = term.wait_for(lambda s: not list_problems(s, descriptions, 2, 13, True, True),
                               what="index 8")

        for columns, rows in ((60, 20), (80, 24), (79, 25)):
            term.resize(columns, rows)
            small = term.wait_for(lambda s: s.contains("80x25") and not s.contains("Sound Drivers"),
                                  what="the message at %dx%d" % (columns, rows))
            self.assertEqual(term.size(), (columns, rows))
            self.assertTrue(small.contains("enlarge"), small.dump())
            term.resize(80, 25)
            after = term.wait_for(lambda s: s.same_cells(before), what="the picture repainted")
            self.assertEqual(main_window_problems(after), [])

        # The program went on where it was: one more Down scrolls again.
        term.send("Down")
        screen = term.wait_for(lambda s: not list_problems(s, descriptions, 3, 13, True, True),
                               what="index 9")
        self.assertEqual(bar_text(screen), descriptions[9].decode())
        term.send("Escape")
        self.assertEqual(self.status(), 1)
        self.assertEqual(self.stdout(), b"No driver selected.\n")


if __name__ == "__main__":
    unittest.main()
