"""The vendor kit as its users get it: the `kit` target of the build makes
the ZIP, which is unzipped and looked at as DOS sees it (8.3 names, plain
ASCII texts with CR LF and at most 79 columns), made again from another
build folder under another umask, time zone and time (the same bytes),
and run: SETUP.EXE from the unzipped kit in DOSBox, the Linux program on
this machine and in a clean Debian 11 chroot, where the static program
draws its code page 437 glyphs with the system's locale data and without
any."""

import email.utils
import os
import re
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "dos"))
import chroots  # noqa: E402
import dosbox  # noqa: E402
import harness  # noqa: E402
import needs  # noqa: E402
from sources import SOURCE, VERSION, VERSION_LINE, copy_source  # noqa: E402

BUILD = os.environ.get("TOVREN_BUILD") or os.path.join(SOURCE, "build")
SANITIZE = os.environ.get("TOVREN_SANITIZE", "0") in ("1", "ON", "TRUE")
ZIP = "tovren-setup-kit-%s.zip" % VERSION
# The kit's top folder: TOVREN and the version's digits (TOVREN11 is 1.1).
TOP = "TOVREN" + "".join(VERSION.split(".")[:2])
DOWN_ENTER = b"\x00\x50\x0d"
USER = "tester"
# A DOS file name: 1 to 8 characters, optionally a dot and 1 to 3 more,
# upper-case letters, digits and the punctuation DOS allows.
DOS_NAME = re.compile(r"^[A-Z0-9!#$%&'()@^_`{}~-]{1,8}(\.[A-Z0-9!#$%&'()@^_`{}~-]{1,3})?$")
DOS_TEXTS = ("LICENSE.TXT", "DOS/README.TXT")


def make_kit(build, env=None):
    """Runs the kit target of `build`; the ZIP's path."""
    result = subprocess.run(["cmake", "--build", build, "--target", "kit"], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        raise AssertionError("the kit target failed:\n" + result.stdout[-4000:])
    return os.path.join(build, "kit", ZIP)


def unzip(archive, folder):
    """Unzips with the modes the archive holds; the kit's top folder."""
    with zipfile.ZipFile(archive) as z:
        for info in z.infolist():
            path = z.extract(info, folder)
            mode = info.external_attr >> 16
            if mode and not info.is_dir():
                os.chmod(path, stat.S_IMODE(mode))
    return os.path.join(folder, TOP)


def drivers(folder):
    return sorted(n for n in os.listdir(folder) if n.endswith(".COM") and n != "TOVREN.COM")


def read(*parts):
    with open(os.path.join(*parts), "rb") as f:
        return f.read()


def kit_zip():
    """The ZIP made by this build's kit target (once per run of the
    module), in a folder of its own."""
    if SANITIZE:
        raise unittest.SkipTest("the kit is made from the normal build")
    if not os.path.exists(os.path.join(BUILD, "CPackConfig.cmake")):
        raise AssertionError("no build at %s" % BUILD)
    if os.environ.get("TOVREN_DOS", "ON") in ("0", "OFF", "FALSE"):
        raise unittest.SkipTest("this build has no SETUP.EXE (TOVREN_DOS=OFF), which the kit needs")
    if not _made:
        folder = tempfile.mkdtemp(prefix="tovren-kit-")
        shutil.copy(make_kit(BUILD), folder)
        _made.append(os.path.join(folder, ZIP))
    return _made[0]


_made = []


class Kit(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.zip = kit_zip()
        cls.work = tempfile.mkdtemp(prefix="tovren-kit-")
        with zipfile.ZipFile(cls.zip) as z:
            cls.infos = z.infolist()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def unzip(self):
        return unzip(self.zip, tempfile.mkdtemp(dir=self.work))

    def test_the_tree_has_dos_names(self):
        names = [i.filename.rstrip("/") for i in self.infos]
        for name in names:
            parts = name.split("/")
            self.assertEqual(parts[0], TOP, name)
            # The Linux program's folder keeps Linux names inside it.
            dos_parts = parts[:3] if parts[1:2] == ["LINUX"] and len(parts) > 2 else parts
            if parts[1:2] == ["LINUX"] and len(parts) > 2:
                dos_parts = parts[:2]
            for part in dos_parts:
                self.assertRegex(part, DOS_NAME, name)
        top = sorted(n.split("/")[1] for n in names if n.count("/") == 1)
        self.assertEqual(top, ["DOS", "LICENSE.TXT", "LINUX"])
        dos = sorted(n.split("/")[2] for n in names if n.startswith(TOP + "/DOS/"))
        self.assertEqual([n for n in dos if not n.endswith(".COM")], ["README.TXT", "SETUP.EXE"])
        self.assertEqual(len([n for n in dos if n.endswith(".COM")]), 23)

    def test_the_dos_texts_are_plain_ascii_with_cr_lf_in_79_columns(self):
        kit = self.unzip()
        for name in DOS_TEXTS:
            with self.subTest(name):
                data = read(kit, name)
                self.assertTrue(data.endswith(b"\r\n"))
                self.assertEqual([b for b in set(data) if not (0x20 <= b <= 0x7E or b in (13, 10))], [])
                lines = data.split(b"\r\n")[:-1]
                self.assertFalse([line for line in lines if b"\r" in line or b"\n" in line],
                                 "a line end other than CR LF")
                self.assertEqual([line for line in lines if len(line) > 79], [])
        guide = read(kit, "DOS", "README.TXT")
        for words in (b"SETUP.EXE", b"DOSBox", b"FreeDOS", b"MOUNT C"):
            self.assertIn(words, guide)
        self.assertTrue(read(kit, "LICENSE.TXT").startswith(b"MIT License\r\n"))

    def test_the_guides_name_this_version_and_its_folder(self):
        kit = self.unzip()
        for name, system in (("DOS/README.TXT", b"DOS"), ("LINUX/README", b"Linux")):
            with self.subTest(name):
                guide = read(kit, name)
                self.assertTrue(guide.startswith(b"TOVREN Setup %s for %s" % (VERSION.encode(),
                                                                             system)), guide[:80])
                self.assertIn(TOP.encode(), guide)
                # No other release's folder, and nothing left unfilled.
                self.assertEqual(set(re.findall(rb"TOVREN[0-9]+", guide)), {TOP.encode()})
                self.assertNotIn(b"@", guide)

    def test_the_linux_folder(self):
        kit = self.unzip()
        linux = os.path.join(kit, "LINUX")
        self.assertEqual(sorted(n for n in os.listdir(linux) if not n.endswith(".COM")),
                         ["README", "tovren-setup", "tovren-setup.1"])
        self.assertEqual(drivers(linux), drivers(os.path.join(kit, "DOS")))
        for name in drivers(linux):
            self.assertEqual(read(linux, name), read(kit, "DOS", name))
        program = os.path.join(linux, "tovren-setup")
        self.assertEqual(stat.S_IMODE(os.stat(program).st_mode), 0o755)
        needs.tool("readelf", "binutils")
        headers = subprocess.run(["readelf", "-l", "-d", "-S", "-W", program],
                                 stdout=subprocess.PIPE, text=True, check=True).stdout
        # Static: no program interpreter, no shared library; stripped.
        self.assertNotIn("INTERP", headers)
        self.assertNotIn("(NEEDED)", headers)
        self.assertNotIn(".symtab", headers)
        self.assertNotIn(".debug", headers)

    def test_the_dates_are_the_build_date_in_utc(self):
        epoch = os.environ.get("SOURCE_DATE_EPOCH")
        if not epoch:
            # The kit target's own choice: the newest changelog entry's date.
            with open(os.path.join(SOURCE, "debian", "changelog")) as f:
                trailer = f.read().split("\n -- ")[1].split("\n")[0]
            epoch = email.utils.parsedate_to_datetime(trailer.rsplit("  ", 1)[1]).timestamp()
        wanted = time.gmtime(int(epoch) // 2 * 2)[:6]
        self.assertEqual(set(i.date_time for i in self.infos), {wanted})

    def test_the_same_bytes_from_another_build(self):
        # Another source copy and build folder, umask 077, another time zone,
        # some seconds later.
        folder = tempfile.mkdtemp(dir=self.work)
        source = os.path.join(folder, "another", "source")
        build = os.path.join(folder, "kit-build")
        old = os.umask(0o077)
        try:
            copy_source(source)
            env = dict(os.environ, TZ="Pacific/Auckland")
            subprocess.run(["cmake", "-S", source, "-B", build, "-DBUILD_TESTING=OFF"], env=env,
                           check=True, stdout=subprocess.DEVNULL)
            subprocess.run(["cmake", "--build", build, "-j", str(min(4, os.cpu_count() or 1))],
                           env=env, check=True, stdout=subprocess.DEVNULL)
            second = make_kit(build, env=env)
        finally:
            os.umask(old)
        if read(second) != read(self.zip):
            with zipfile.ZipFile(second) as z:
                theirs = {i.filename: (i.date_time, i.external_attr, i.CRC) for i in z.infolist()}
            ours = {i.filename: (i.date_time, i.external_attr, i.CRC) for i in self.infos}
            self.fail("the kits differ: %s" % sorted(
                (n, ours.get(n), theirs.get(n)) for n in set(ours) | set(theirs)
                if ours.get(n) != theirs.get(n)))

    def test_both_programs_run_from_the_unzipped_kit(self):
        kit = self.unzip()
        linux = os.path.join(kit, "LINUX")
        with open(os.path.join(self.work, "keys"), "wb") as f:
            f.write(DOWN_ENTER)
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TZ="UTC")
        env.pop("TERM", None)
        with open(os.path.join(self.work, "keys"), "rb") as keys:
            result = subprocess.run(["setsid", "-w", "./tovren-setup"], cwd=linux, stdin=keys,
                                    stdout=subprocess.PIPE, env=env, timeout=30)
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        picked = read(linux, "TOVREN.COM")
        self.assertIn(picked, [read(linux, n) for n in drivers(linux)])
        dosbox.dosbox_binary()
        run = dosbox.DosboxRun()
        self.addCleanup(run.cleanup)
        run.drives["D"] = os.path.join(kit, "DOS")
        run.put("KEYS.BIN", DOWN_ENTER + b"\x1b")
        log = run.run(["D:", "SETUP < C:\\KEYS.BIN > C:\\OUT.TXT"] +
                      dosbox.exact_errorlevel_lines("C:\\EL.TXT") + ["C:"])
        self.assertFalse(run.timed_out, log)
        self.assertEqual(run.read("EL.TXT").strip(), b"1")
        self.assertEqual(run.read("OUT.TXT"), b"")
        # The same keys pick the same driver on both.
        self.assertEqual(read(kit, "DOS", "TOVREN.COM"), picked)


class KitNeedsSetupExe(unittest.TestCase):

    def test_a_build_without_the_dos_program_makes_no_kit(self):
        if SANITIZE:
            self.skipTest("the kit is made from the normal build")
        folder = tempfile.mkdtemp(prefix="tovren-kit-nodos-")
        self.addCleanup(shutil.rmtree, folder, True)
        subprocess.run(["cmake", "-S", SOURCE, "-B", folder, "-DBUILD_TESTING=OFF",
                        "-DTOVREN_DOS=OFF"], check=True, stdout=subprocess.DEVNULL)
        result = subprocess.run(["cmake", "--build", folder, "--target", "kit", "-j",
                                 str(min(4, os.cpu_count() or 1))],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("-DTOVREN_DOS=ON", result.stdout)
        self.assertFalse(os.path.exists(os.path.join(folder, "kit", ZIP)))


# Descriptions with glyphs from both halves of code page 437: control-range
# pictures, line drawing, shades, letters.
GLYPH_DRIVERS = [
    ("GLYPHS.COM", b"\x01\x02 Faces \x03\x04\x05\x06 \x0e\x0f"),
    ("FRAMES.COM", b"\xc9\xcd\xbb \xda\xc4\xbf \xb0\xb1\xb2\xdb"),
    ("LETTERS.COM", b"Gr\x81\xe1e \x9b\x9c\x9d \xe0\xe1\xe2\xe3"),
    ("PLAIN.COM", b"Plain ASCII Driver"),
]


class KitOnDebian11(unittest.TestCase):
    """The unzipped kit's Linux program in a clean Debian 11 (bullseye)
    system, as a normal user."""

    @classmethod
    def setUpClass(cls):
        cls.zip = kit_zip()
        needs.tool("tmux", "tmux")
        cls.chroot = chroots.Chroot(chroots.tarball("bullseye", "minbase"))
        try:
            cls.chroot.add_user(USER)
            home = cls.chroot.path("/home/" + USER)
            unzip(cls.zip, home)
            glyphs = os.path.join(home, "glyphs")
            os.mkdir(glyphs)
            shutil.copy2(os.path.join(home, TOP, "LINUX", "tovren-setup"), glyphs)
            for name, description in GLYPH_DRIVERS:
                with open(os.path.join(glyphs, name), "wb") as f:
                    f.write(harness.make_driver(description))
            cls.chroot.run("chown -R %s: /home/%s" % (USER, USER))
            _, release = cls.chroot.run("cat /etc/debian_version")
            assert release.startswith("11."), release
        except BaseException:
            cls.chroot.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.chroot.close()

    def test_lists_and_installs(self):
        _, output = self.chroot.run("cd %s/LINUX && ./tovren-setup --version && "
                                    "./tovren-setup --list" % TOP, user=USER)
        lines = output.splitlines()
        self.assertEqual(lines[0], VERSION_LINE)
        self.assertEqual(len([line for line in lines if ".COM\t" in line]), 23, output)
        self.chroot.run("mkdir sound && cp %s/DOS/*.COM sound/ && "
                        "%s/LINUX/tovren-setup --install dac16.com --dir sound && "
                        "cmp sound/DAC16.COM sound/TOVREN.COM" % (TOP, TOP), user=USER)
        # Without a terminal, keys from standard input.
        self.chroot.run("cd %s/LINUX && printf '\\0P\\r' | setsid -w ./tovren-setup; "
                        "test $? = 1 && test -f TOVREN.COM" % TOP, user=USER)

    def picker_screen(self, locale_data):
        """The selection screen of the glyph drivers in tmux, with or
        without the system's locale data."""
        locales = self.chroot.path("/usr/lib/locale")
        hidden = locales + ".hidden"
        if not locale_data:
            os.rename(locales, hidden)
            self.addCleanup(os.rename, hidden, locales)
        prefix = " ".join(shlex.quote(w) for w in self.chroot.prefix(USER)) + " sh -c"
        home = "/home/" + USER
        term = harness.Terminal(self.chroot.root, prefix=prefix,
                                env={"PATH": "/usr/bin:/bin", "HOME": home, "USER": USER})
        self.addCleanup(term.close)
        term.type("cd ~/glyphs && ./tovren-setup; echo status=$?")
        screen = term.wait_for(harness.whole_selection_screen, what="the selection screen")
        term.send("Escape")
        term.wait_for("status=1")
        return screen

    def test_the_glyphs_with_the_systems_locale_data(self):
        self.assertTrue(os.path.isdir(self.chroot.path("/usr/lib/locale/C.UTF-8")))
        screen = self.picker_screen(locale_data=True)
        descriptions = harness.sort_descriptions([d for _, d in GLYPH_DRIVERS])
        self.assertEqual(harness.list_problems(screen, descriptions, 0, harness.LIST_ROWS[0],
                                               False, False), [], screen.dump(attributes=True))

    def test_the_glyphs_without_any_locale_data(self):
        screen = self.picker_screen(locale_data=False)
        # Line drawing from the terminal's own set, single lines for the
        # double ones, the other glyphs as ASCII; the plain text unchanged.
        markers = range(harness.MARKER_COLUMNS[0], harness.MARKER_COLUMNS[1] + 1)
        self.assertEqual(harness.frame_problems(screen, harness.LIST_BOX, harness.SINGLE,
                                                harness.LIST_BOX_ATTRIBUTE, skip_top=range(19, 53),
                                                skip_bottom=markers), [], screen.dump())
        shown = [screen.text(row, harness.LIST_LEFT + 1, harness.LIST_RIGHT - 1).strip()
                 for row in harness.LIST_ROWS]
        self.assertIn("Plain ASCII Driver", shown)
        for line in shown:
            self.assertFalse([c for c in line if ord(c) > 0x7E and c not in "┌┐└┘─│├┤┬┴┼▒█"],
                             screen.dump())


if __name__ == "__main__":
    unittest.main()
