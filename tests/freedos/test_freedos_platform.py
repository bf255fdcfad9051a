"""The DOS platform layer checked by DOSTEST.EXE on FreeDOS over a real FAT
floppy, where the checks DOSBox cannot make (attributes, hidden and system
files in a search, a stamp that survives the close) run too."""

import unittest

from freedos import Machine
from fixtures import State, results


class PlatformOnFreeDos(unittest.TestCase):
    def test_every_check_runs_and_passes(self):
        machine = Machine()
        self.addCleanup(machine.cleanup)
        # Down, Esc, Enter, q, then the end of the key file.
        machine.a.put("KEYS.BIN", b"\x00\x50\x1b\x0dq")
        machine.start(["B:", "A:\\DOSTEST UNIT ON B OTHER A FROM A < A:\\KEYS.BIN > A:\\OUT.TXT"])
        self.assertEqual(machine.finish(), 0)
        data = machine.b.read("RESULT.TXT")
        self.assertIsNotNone(data, "DOSTEST left no RESULT.TXT")
        passed, failed, skipped, done = results(data)
        self.assertEqual(failed, [])
        self.assertEqual(skipped, [])
        self.assertTrue(done, "DOSTEST stopped before its last check; passed: %s" % passed)
        for name in ("attributes.read.only", "search.hidden", "search.system",
                     "stamp.survives.close", "replace.existing", "keys.end.reads.escape"):
            self.assertIn(name, passed)
        self.assertEqual(machine.a.read("OUT.TXT"), b"one\r\ntwo\r\nthree")



class TerminateInsideTheCriticalErrorCall(unittest.TestCase):
    """Where DOS allows no fail, the dialog's terminate answer goes to DOS,
    which ends the program inside the call: the user's BREAK setting and the
    BIOS's Ctrl-Break vector still come back."""

    def test_break_setting_and_vector_come_back(self):
        for state in ("ON", "OFF"):
            with self.subTest(state=state):
                machine = Machine()
                self.addCleanup(machine.cleanup)
                # x (redraw), R; r; Insert; Esc where DOS allows no fail.
                machine.a.put("KEYS.BIN", b"xRr\x00\x52\x1bq")
                machine.start(["BREAK " + state, "A:\\DOSTEST STATE A:\\BEFORE.BIN",
                               "A:\\DOSTEST CRIT < A:\\KEYS.BIN > A:\\OUT.TXT",
                               "A:\\DOSTEST STATE A:\\AFTER.BIN"])
                self.assertEqual(machine.finish(), 0)
                passed, failed, _, _ = results(machine.a.read("RESULT.TXT"))
                self.assertEqual(failed, [])
                self.assertIn("critical.terminate.without.fail", passed)
                before = State(machine.a.read("BEFORE.BIN"))
                after = State(machine.a.read("AFTER.BIN"))
                self.assertEqual(before.break_on, 1 if state == "ON" else 0)
                self.assertEqual(after.break_on, before.break_on)
                self.assertEqual(after.vectors, before.vectors)


if __name__ == "__main__":
    unittest.main()
