"""The layers of the tree, read off the compiler's own view of every product
source (g++ -MM): the programs sit on top, then the core (setup, catalogue,
ui, install), then the platform (its seam headers and the three service
folders), with the base at the bottom.  No file includes what lies above
its own layer.

Beside the layers, the seams, read off each file's own #include lines: what
the core may see of the platform, the two platform layers kept apart, the
host layer's two subsystems joined only through named headers and its
run-time through none, the programs' entries, and the test controls kept
out of the product.  Each rule is shown to catch an include planted against
it."""

import glob
import os
import re
import shutil
import subprocess
import unittest

SOURCE = os.environ.get("TOVREN_SOURCE") or os.path.abspath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

CORE = ("setup", "catalogue", "ui", "install")


def layer(path):
    """The layer of a path relative to the source tree, or None outside
    the product."""
    top = path.split("/", 1)[0]
    if top == "programs":
        return 3
    if top in CORE:
        return 2
    if top == "platform":
        return 1
    if top == "base":
        return 0
    return None


def product_files():
    for top in ("programs", "base", "platform") + CORE:
        for pattern in ("**/*.cpp", "**/*.h"):
            for path in glob.glob(os.path.join(SOURCE, top, pattern), recursive=True):
                yield os.path.relpath(path, SOURCE)


def includes(path):
    """Every project file `path` pulls in, directly or not."""
    defines = ["-DTOVREN_DOS"] if path.startswith("platform/dos/") or path.startswith("programs/dos/") else []
    result = subprocess.run(
        ["g++", "-std=c++17", "-MM", "-MG", "-x", "c++", "-I", SOURCE] + defines + [path],
        cwd=SOURCE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        raise AssertionError(f"g++ -MM {path} failed: {result.stderr}")
    names = result.stdout.replace("\\\n", " ").split(":", 1)[1].split()
    found = []
    for name in names:
        full = os.path.normpath(os.path.join(SOURCE, name))
        if full.startswith(SOURCE + os.sep):
            found.append(os.path.relpath(full, SOURCE))
    return [name for name in found if name != path]


# What a core file may include of the platform: its two seam headers.
SEAM_HEADERS = ("platform/console.h", "platform/services.h")
# The host layer's subsystems (folders of platform/host/) and the one header
# through which each may be reached from the other, at most one each way
# (none is needed today: the two meet only in the run-time's registered
# parts).
HOST = "platform/host/"
SUBSYSTEMS = ("files", "terminal")
SUBSYSTEM_SEAMS = {"files": (), "terminal": ()}
# The run-time file that puts the subsystems together at the start and end
# of the program, the one that includes their headers; and the test controls'
# header, which gathers the controls of all of them.
HOST_START = "platform/host/process.cpp"
TESTING = "platform/host/testing.h"
DOS_START = "platform/dos/start.h"


def subsystem(path):
    """The host subsystem a path lies in, "" for the run-time, None outside
    the host layer."""
    if not path.startswith(HOST):
        return None
    rest = path[len(HOST):]
    top = rest.split("/", 1)[0]
    return top if "/" in rest and top in SUBSYSTEMS else ""


def testing_controls():
    """The functions and variables testing.h declares (not its inline
    helpers)."""
    with open(os.path.join(SOURCE, TESTING)) as f:
        text = f.read()
    names = set(re.findall(r"^(?:void|int|long|bool)\s+(Host\w+)\s*\(.*\);$", text, re.M))
    names |= set(re.findall(r"^extern\s+[\w:]+\s+(\w+)\s*;", text, re.M))
    return names


def defines_one_of(text, names):
    """Whether the source text defines one of `names` (a function with a
    body or a variable with a value)."""
    for name in names:
        if re.search(r"^[\w:<>*& ]*\b%s\s*\([^;{]*\)\s*\{" % name, text, re.M):
            return True
        if re.search(r"^[\w:<>*& ]+\b%s\s*=" % name, text, re.M):
            return True
    return False


def broken_rule(path, include, text="", controls=frozenset()):
    """The rule that `path` (relative to the tree, with source `text`)
    breaks by including `include`, or None."""
    top = path.split("/", 1)[0]
    if top in CORE and include.startswith("platform/") and include not in SEAM_HEADERS:
        return "a core file includes the platform only through its seam headers"
    if top in CORE and not (include.split("/", 1)[0] in CORE or include in SEAM_HEADERS
                            or include.startswith("base/")):
        return "a core file includes only the core, the seam headers and base/"
    if path.startswith("platform/host/") and include.startswith("platform/dos/"):
        return "the host layer never includes the DOS layer"
    if path.startswith("platform/dos/") and include.startswith("platform/host/"):
        return "the DOS layer never includes the host layer"
    if path.startswith("platform/common/") and (include.startswith("platform/host/")
                                                or include.startswith("platform/dos/")):
        return "platform/common/ includes neither platform layer"
    own, other = subsystem(path), subsystem(include)
    if own and other and own != other and include not in SUBSYSTEM_SEAMS[other]:
        return "the host's subsystems include each other only through their named headers"
    if own == "" and other and path not in (HOST_START, TESTING):
        return "the host's run-time includes no subsystem header"
    if path.startswith("programs/dos/") and include.startswith("platform/") and include != DOS_START:
        return "the DOS program includes of the platform only its start header"
    if path.startswith("programs/linux/") and include.startswith("platform/dos/"):
        return "the Linux program includes no DOS header"
    if include == TESTING:
        if path.startswith("programs/"):
            return "no program includes the test controls"
        if top in ("platform", "base") + CORE and not defines_one_of(text, controls):
            return "only the files that define a test control include testing.h"
    return None


def direct_includes(text):
    return re.findall(r'^\s*#\s*include\s+"([^"]+)"', text, re.M)


class IncludeGraph(unittest.TestCase):

    def test_no_include_runs_up_a_layer(self):
        if shutil.which("g++") is None:
            raise unittest.SkipTest("missing tool: g++ (Debian package g++; "
                                    "scripts/install-deps installs it)")
        files = sorted(product_files())
        self.assertTrue(any(f.startswith("programs/") for f in files), "no program sources found")
        upward = []
        for path in files:
            own = layer(path)
            for name in includes(path):
                other = layer(name)
                if other is not None and other > own:
                    upward.append(f"{path} -> {name}")
        self.assertEqual(upward, [], "includes that run up a layer")

    def test_the_base_includes_only_the_base(self):
        for path in sorted(p for p in product_files() if p.startswith("base/")):
            with self.subTest(path=path):
                self.assertEqual([n for n in includes(path) if not n.startswith("base/")], [])


    def test_every_include_keeps_the_seams(self):
        controls = testing_controls()
        self.assertIn("HostOnEnd", controls, "the test controls were not read from testing.h")
        broken = []
        for path in sorted(product_files()):
            with open(os.path.join(SOURCE, path)) as f:
                text = f.read()
            for include in direct_includes(text):
                rule = broken_rule(path, include, text, controls)
                if rule:
                    broken.append(f"{path} -> {include}: {rule}")
        self.assertEqual(broken, [])

    def test_each_subsystem_has_at_most_one_seam_header(self):
        for name, headers in SUBSYSTEM_SEAMS.items():
            with self.subTest(subsystem=name):
                self.assertLessEqual(len(headers), 1)
                for header in headers:
                    self.assertEqual(subsystem(header), name)
                    self.assertTrue(os.path.exists(os.path.join(SOURCE, header)), header)

    def test_a_planted_include_breaks_its_rule(self):
        defines = "void HostOnEnd(void (*hook)(int status)) { endHook = hook; }\n"
        controls = {"HostOnEnd", "hostCriticalAnswer"}
        cases = [
            # (file, include, its text, the rule broken or None)
            ("ui/window.cpp", "platform/host/terminal/terminal.h", "", "seam headers"),
            ("ui/window.cpp", "platform/dos/internal.h", "", "seam headers"),
            ("setup/flow.cpp", "platform/common/cells.h", "", "seam headers"),
            ("install/copy.cpp", "programs/linux/invocation.h", "", "only the core"),
            ("catalogue/catalogue.cpp", "platform/services.h", "", None),
            ("ui/window.cpp", "base/text.h", "", None),
            ("platform/host/files/drives.cpp", "platform/dos/internal.h", "", "never includes the DOS"),
            ("platform/dos/services.cpp", "platform/host/reasons.h", "", "never includes the host"),
            ("platform/common/console.cpp", "platform/host/startup.h", "", "common/ includes neither"),
            ("platform/common/console.cpp", "platform/dos/internal.h", "", "common/ includes neither"),
            ("platform/dos/console.cpp", "platform/common/cells.h", "", None),
            ("platform/host/files/reasons.cpp", "platform/host/terminal/console.h", "", "named headers"),
            ("platform/host/terminal/keys.cpp", "platform/host/files/owned_files.h", "", "named headers"),
            ("platform/host/terminal/keys.cpp", "platform/host/terminal/terminal.h", "", None),
            ("platform/host/files/handles.cpp", "platform/host/signals.h", "", None),
            ("platform/host/signals.cpp", "platform/host/terminal/terminal.h", "", "run-time includes no"),
            ("platform/host/critical.cpp", "platform/host/files/owned_files.h", "", "run-time includes no"),
            ("platform/host/process.cpp", "platform/host/files/handles.h", "", None),
            ("programs/dos/main.cpp", "platform/dos/internal.h", "", "only its start header"),
            ("programs/dos/main.cpp", "platform/services.h", "", "only its start header"),
            ("programs/dos/main.cpp", "platform/dos/start.h", "", None),
            ("programs/dos/main.cpp", "setup/flow.h", "", None),
            ("programs/linux/main.cpp", "platform/dos/start.h", "", "no DOS header"),
            ("programs/linux/commands.cpp", "platform/host/testing.h", defines, "no program"),
            ("programs/linux/commands.cpp", "platform/host/critical.h", "", None),
            ("platform/host/files/search.cpp", "platform/host/testing.h", "int x = 1;\n", "define a test control"),
            ("platform/host/process.cpp", "platform/host/testing.h", defines, None),
            ("platform/host/critical.cpp", "platform/host/testing.h", "uint8_t hostCriticalAnswer = 0;\n", None),
        ]
        for path, include, text, rule in cases:
            with self.subTest(path=path, include=include):
                found = broken_rule(path, include, text, controls)
                if rule is None:
                    self.assertIsNone(found)
                else:
                    self.assertIsNotNone(found)
                    self.assertIn(rule, found)

    def test_the_test_controls_are_found_where_they_are_defined(self):
        controls = testing_controls()
        with open(os.path.join(SOURCE, HOST_START)) as f:
            self.assertTrue(defines_one_of(f.read(), controls))
        self.assertFalse(defines_one_of("void HostOnEnd(void (*hook)(int status));\n", controls))


if __name__ == "__main__":
    unittest.main()
