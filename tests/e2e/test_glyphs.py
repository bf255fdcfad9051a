"""Descriptions holding control bytes show their code page 437 glyphs, and
none of those bytes reaches the terminal as a control."""

import os
import unittest

import fixtures
from harness import ProgramTest, centred_start, cp437, list_problems, main_window_problems


class ControlBytes(ProgramTest):

    # (bytes in the driver's header, what the list shows): the catalogue
    # reads the header as text, so 0x0D is dropped and 0x1A ends it.
    GLYPHS = [
        (b"Esc\x1b[2J clear", "Esc←[2J clear"),
        (b"Smile\x01\x02 \x03\x04\x05\x06", "Smile☺☻ ♥♦♣♠"),
        (b"CSI\x9b2J and OSC\x1b]0;t", "CSI¢2J and OSC←]0;t"),
        (b"CR\x0dLF", "CRLF"),
        (b"Stop\x1aHIDDEN TEXT", "Stop"),
        (b"Box \xc9\xcd\xbb \xb0\xb1\xb2 \xe1 \x7f", "Box ╔═╗ ░▒▓ ß ⌂"),
        (b"\x0b\x0c\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1c\x1d\x1e\x1f",
         "♂♀♫☼►◄↕‼¶§▬↨↑↓∟↔▲▼"),
    ]
    # The console acts on a bell (no cell written) and a backspace (one
    # column back) also inside a description: (bytes, start column, text).
    ACTED_ON = [
        (b"Bell\x07 rings", centred_start(11), "Bell rings"),
        (b"AB\x08C", centred_start(4), "AC"),
    ]

    def test_control_bytes_show_as_glyphs(self):
        # Thirteen plain drivers besides, so the list is full and scrolls.
        for number, description in enumerate(fixtures.TWENTY[:13], 1):
            self.add_driver("P%02d.COM" % number, description)
        shown = {}
        for number, (header, glyphs) in enumerate(self.GLYPHS, 1):
            self.add_driver("G%02d.COM" % number, header)
            as_read = header.replace(b"\r", b"").split(b"\x1a")[0]
            self.assertEqual(cp437(as_read), glyphs)
            shown[as_read] = (centred_start(len(glyphs)), glyphs)
        for number, (header, column, text) in enumerate(self.ACTED_ON, 1):
            self.add_driver("A%02d.COM" % number, header)
            shown[header] = (column, text)
        descriptions = sorted(list(shown) + fixtures.TWENTY[:13])

        term = self.terminal()
        record = os.path.join(self.work, "terminal.bytes")
        term.record(record)
        self.start(term)

        def check(first, bar, top, bottom):
            def problems(screen):
                return list_problems(screen, descriptions, first, bar, top, bottom, shown) + \
                    main_window_problems(screen)
            try:
                return term.wait_for(lambda s: not problems(s),
                                     what="the list from entry %d" % first)
            except AssertionError:
                screen = term.capture()
                self.fail("\n".join(problems(screen)) + "\n" + screen.dump(attributes=True))

        screen = check(0, 7, False, True)
        self.assertFalse(screen.contains("HIDDEN"))
        # Scroll to the end and back, so every entry is drawn by a scroll as
        # well, and the rest of the screen stays whole.
        last = len(descriptions) - 1
        for _ in range(last):
            term.send("Down")
        check(last - 12, 19, True, False)
        for _ in range(last):
            term.send("Up")
        check(0, 7, False, True)
        term.send("Escape")
        self.assertEqual(self.status(), 1)
        self.assertEqual(self.stdout(), b"No driver selected.\n")
        term.stop_recording()
        with open(record, "rb") as f:
            written = f.read()
        # The header's bytes never went out as they are: no clear screen,
        # no window title, no 8-bit control sequence introducer.
        for raw in (b"\x1b[2J clear", b"\x1b]0;t", b"\x9b2J", b"\x08C"):
            self.assertNotIn(raw, written)


if __name__ == "__main__":
    unittest.main()
