"""The DOS platform layer inside DOSBox: the DOS-side test program DOSTEST.EXE
checks the console against video memory, the file, directory, memory and
key services, and the critical-error entry; these tests run it and read
what it leaves behind.  Also the shape of SETUP.EXE's MZ header."""

import os
import struct
import unittest

import dosbox
from fixtures import Dump, PAINT_CURSOR, results, terminated_screen


class DosTestCase(unittest.TestCase):
    def setUp(self):
        dosbox.dosbox_binary()
        for program in (dosbox.SETUP_EXE, dosbox.DOSTEST_EXE):
            self.assertTrue(os.path.exists(program), "%s is not built" % program)
        self.run_ = dosbox.DosboxRun()
        self.addCleanup(self.run_.cleanup)
        self.run_.copy_in(dosbox.DOSTEST_EXE, "DOSTEST.EXE")

    def batch(self, lines):
        log = self.run_.run(lines)
        self.assertFalse(self.run_.timed_out, "DOSBox did not finish:\n" + log)
        return log

    def assert_results(self, minimum):
        self.assertTrue(self.run_.exists("RESULT.TXT"), "DOSTEST left no RESULT.TXT")
        passed, failed, skipped, done = results(self.run_.read("RESULT.TXT"))
        self.assertEqual(failed, [])
        self.assertTrue(done, "DOSTEST stopped before its last check; passed: %s" % passed)
        self.assertGreaterEqual(len(passed), minimum)
        return passed, skipped


class PlatformChecks(DosTestCase):
    def test_console_files_memory_and_keys(self):
        # Down (0 50h), Esc, Enter, and one more key that is never read.
        self.run_.put("KEYS.BIN", b"\x00\x50\x1b\x0dq")
        self.batch(["DOSTEST UNIT KEEPSNONE < KEYS.BIN > OUT.TXT"] +
                   dosbox.exact_errorlevel_lines("EL.TXT"))
        passed, skipped = self.assert_results(90)
        for name in ("create.new.taken", "create.new.made", "commit", "version.size",
                     "version.keeps.position", "create.new.again",
                     "autoscroll.on.wraps", "autoscroll.off.same.row", "scroll.bottom.blank",
                     "rect.read.offscreen", "cursor.normal", "stream.read.bytes",
                     "stream.seek.past.eof.mark", "write.zero.truncates", "search.directory",
                     "replace.existing", "switch.empty.refused", "heap.resize.keeps",
                     "far.copy.buffer", "keys.bytes", "keys.end.reads.escape", "environment.count.word"):
            self.assertIn(name, passed)
        # What DOSBox cannot keep on a mounted folder, and nothing else.
        self.assertEqual(sorted(skipped), ["attributes.read.only", "search.hidden",
                                           "search.system", "stamp.survives.close"])
        self.assertEqual(self.run_.read("EL.TXT"), b"0\r\n")
        # Standard output: each LF as CR LF, nothing else added.
        self.assertEqual(self.run_.read("OUT.TXT"), b"one\r\ntwo\r\nthree")


class CriticalErrorEntry(DosTestCase):
    def test_retry_answers_and_registers(self):
        # x (redraw), R; r; Insert (0 52h); Esc where DOS allows no fail.
        self.run_.put("KEYS.BIN", b"xRr\x00\x52\x1bq")
        self.batch(["DOSTEST CRIT < KEYS.BIN > OUT.TXT"] + dosbox.exact_errorlevel_lines("EL.TXT"))
        passed, _ = self.assert_results(10)
        for name in ("critical.retry.after.redraw", "critical.registers.kept",
                     "critical.retry.screen.back", "critical.retry.state.back",
                     "critical.retry.lower.case", "critical.retry.insert",
                     "critical.terminate.without.fail",
                     "critical.terminate.without.fail.not.pending"):
            self.assertIn(name, passed)
        self.assertEqual(self.run_.read("EL.TXT"), b"0\r\n")

    def test_terminate_ends_the_run_outside_the_call(self):
        self.run_.put("SUB\\KEEP.TXT", b"")
        self.run_.put("KEYS.BIN", b"\x1bq")
        self.batch(["DOSTEST TERM < KEYS.BIN > OUT.TXT"] + dosbox.exact_errorlevel_lines("EL.TXT") +
                   ["DOSTEST DUMP DUMP.BIN"])
        self.assertEqual(self.run_.read("EL.TXT"), b"2\r\n")
        dump = Dump(self.run_.read("DUMP.BIN"))
        # DOS got "fail" with the end pending, every register kept; the next
        # DOS call ended the program.
        self.assertEqual(dump.ica_word(0), 3)
        self.assertEqual(dump.ica_word(2), 0x5050)
        self.assertEqual(dump.ica_word(4), 0x4B4B)
        self.assertNotEqual(dump.ica_word(6), 0xDEAD)
        # The root directory of the current drive, the normal cursor.
        self.assertEqual(dump.current, "C:\\")
        self.assertEqual(dump.cursor_shape, 0x0607)
        # The start-up screen with the message at the start-up cursor, in
        # the attribute found there; then the cursor where the error arose.
        row = PAINT_CURSOR[1]
        self.assertEqual(dump.row_text(row)[4:28], "Installation terminated!")
        self.assertEqual(dump.screen, terminated_screen())
        self.assertEqual(dump.cursor, (22, 5))


class SetupImage(unittest.TestCase):
    def test_mz_header(self):
        with open(dosbox.SETUP_EXE, "rb") as f:
            data = f.read()
        (magic, last, pages, relocations, header, minimum, maximum, ss, sp, _, ip, cs,
         table, _) = struct.unpack("<2s13H", data[:28])
        self.assertEqual(magic, b"MZ")
        self.assertEqual((pages - 1) * 512 + (last or 512), len(data))
        self.assertEqual((relocations, header, ip, cs, ss), (0, 2, 0x100, 0xFFF0, 0xFFF0))
        # Code, data, zeroed data and stack in one segment below 64 KiB.
        image_end = 0x100 + len(data) - 32
        self.assertLessEqual(image_end + minimum * 16, 0x10000)
        self.assertGreater(sp, image_end)
        self.assertLessEqual(sp, image_end + minimum * 16)
        self.assertEqual(minimum, maximum)


if __name__ == "__main__":
    unittest.main()
