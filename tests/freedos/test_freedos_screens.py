"""The screens a FreeDOS user may start SETUP.EXE on: 50 lines, 40 columns
(of 25 and 50 lines), display page 1, the monochrome mode 7, a cursor shape of the user's own, a
graphics mode.  The program's screens must be seen, and after Esc, an
installation or a terminate from the disk-error dialog the mode, page, rows,
every cell of the visible page (of a text mode) and the cursor are as they
were (the cursor shape is the normal one)."""

import unittest

from freedos import PROGRAM_DIR, SETUP, SetupTestCase, showing_dialog, showing_list
from fixtures import State, with_text

OLD = b"an older installation"
COLOUR = 0xB8000
NORMAL_COLOUR_CURSOR = 0x0607
NORMAL_MONOCHROME_CURSOR = 0x0B0C

# DOSTEST VIDEO kind: (mode, columns, rows, active page), where the program's
# screen is to be seen, the cursor DOSTEST leaves and the normal cursor shape.
KINDS = {
    "L50": ((3, 80, 50, 0), COLOUR, (5, 41), NORMAL_COLOUR_CURSOR),
    "C40": ((1, 40, 25, 0), COLOUR, (5, 7), NORMAL_COLOUR_CURSOR),
    "C40L50": ((1, 40, 50, 0), COLOUR, (5, 41), NORMAL_COLOUR_CURSOR),
    "PAGE1": ((3, 80, 25, 1), COLOUR + 0x1000, (5, 7), NORMAL_COLOUR_CURSOR),
    "MONO": ((7, 80, 25, 0), 0xB0000, (5, 7), NORMAL_MONOCHROME_CURSOR),
    "SHAPE": ((3, 80, 25, 0), COLOUR, (5, 7), NORMAL_COLOUR_CURSOR),
    "G13": ((0x13, 40, 25, 0), COLOUR, (5, 7), NORMAL_COLOUR_CURSOR),
}
# A graphics screen's picture is lost, as with any full-screen DOS program;
# its mode comes back.
GRAPHICS = ("G13",)


class Screens(SetupTestCase):
    def setUp(self):
        super().setUp()
        self.add_drivers()
        self.b.put(PROGRAM_DIR + "\\TOVREN.COM", OLD)

    def run_kind(self, kind, ending):
        video, program_screen, cursor, normal_shape = KINDS[kind]
        # Esc with standard output on the screen: the message goes where the
        # user's cursor was.
        redirect = "" if ending == "esc" else " > A:\\OUT.TXT"
        self.machine.start(["A:\\DOSTEST VIDEO " + kind, "A:\\DOSTEST STATE A:\\BEFORE.BIN",
                            SETUP + redirect], after=["A:\\DOSTEST STATE A:\\AFTER.BIN"],
                           b_read_only=ending == "terminate")
        machine = self.machine
        machine.wait_for(showing_list, "the driver list", address=program_screen)
        # In a mode that shows 80 columns of text (the user's, or 80x25
        # colour over 40 columns), on the user's page.
        mode, columns = machine.memory(0x449, 2)
        self.assertIn(mode, (2, 3, 7))
        self.assertEqual(columns, 80)
        self.assertEqual(machine.memory(0x462, 1)[0], video[3] if video[1] == 80 else 0)
        if kind in GRAPHICS:
            self.assertEqual(mode, 3)
        if video[1] == 80 and video[2] > 25:
            # The rows below the program's 25 show blank.
            self.assertEqual(machine.memory(program_screen + 4000, (video[2] - 25) * 160),
                             b" \x07" * ((video[2] - 25) * 80))
        if ending == "esc":
            machine.key("esc")
            want_level = 1
        elif ending == "enter":
            for key in ("down", "down", "ret"):
                machine.key(key)
            want_level = 1
        else:
            machine.key("ret")
            # The dialog over the user's screen where it can be seen: on the
            # active page, or on the program's own screen over 40 columns.
            machine.wait_for(showing_dialog, "the disk-error dialog", address=program_screen)
            machine.key("esc")
            want_level = 2
        self.assertEqual(machine.finish(), want_level)

        before, after = self.read_state("BEFORE.BIN"), self.read_state("AFTER.BIN")
        self.assertEqual(before.video(), video, "DOSTEST VIDEO %s did not set its state" % kind)
        self.assertEqual(before.cursor, cursor)
        if kind == "SHAPE":
            self.assertEqual(before.cursor_shape, 0x0007)
        self.assertEqual(after.video(), before.video())
        self.assertEqual(after.page_start, before.page_start)
        self.assertEqual(after.cursor_shape, normal_shape)
        want_cells, want_cursor = before.cells, before.cursor
        if ending == "esc":
            want_cells = with_text(before.cells, before.columns, before.cursor, "No driver selected.",
                                   keep_attributes=True)
            want_cursor = (1, before.cursor[1] + 1)
        elif ending == "terminate":
            want_cells = with_text(before.cells, before.columns, before.cursor,
                                   "Installation terminated!")
        if kind not in GRAPHICS:
            self.assertEqual(after.cells, want_cells, "the user's screen is not as it was")
        self.assertEqual(after.cursor, want_cursor)
        installed = self.b.read(PROGRAM_DIR + "\\TOVREN.COM")
        self.assertEqual(installed, self.b.read(PROGRAM_DIR + "\\MID.COM") if ending == "enter" else OLD)

    def read_state(self, name):
        data = self.machine.a.read(name)
        self.assertIsNotNone(data, "the run left no " + name)
        return State(data)


def _case(kind, ending):
    return lambda self: self.run_kind(kind, ending)


for _kind in KINDS:
    for _ending in ("esc", "enter", "terminate"):
        setattr(Screens, "test_%s_%s" % (_kind.lower(), _ending), _case(_kind, _ending))


if __name__ == "__main__":
    unittest.main()
