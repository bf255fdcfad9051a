"""The source tree as a packager gets it, and what debian/control asks for."""

import os
import re
import shutil
import subprocess

SOURCE = os.environ.get("TOVREN_SOURCE") or os.path.abspath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def _version():
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        return re.search(r"project\(tovren_setup VERSION ([0-9.]+)", f.read()).group(1)


# The version the build gives the programs and packages (project() in
# CMakeLists.txt), and the first line of --version.
VERSION = _version()
VERSION_LINE = "tovren-setup (TOVREN Setup) " + VERSION


def source_files():
    """The files of the source tree, relative to it: what git tracks and
    what it would add (so uncommitted work is tested too), never build
    folders; without git, every file outside build folders."""
    if os.path.isdir(os.path.join(SOURCE, ".git")) or os.path.isfile(os.path.join(SOURCE, ".git")):
        listing = subprocess.run(["git", "-C", SOURCE, "ls-files", "-z", "--cached", "--others",
                                  "--exclude-standard"], stdout=subprocess.PIPE, check=True).stdout
        names = sorted(set(n for n in listing.decode().split("\0") if n))
        return [n for n in names if os.path.lexists(os.path.join(SOURCE, n))]
    names = []
    for folder, dirs, files in os.walk(SOURCE):
        relative = os.path.relpath(folder, SOURCE)
        dirs[:] = [d for d in dirs if not (relative == "." and (d.startswith("build") or
                                                                 d.startswith("obj-")))
                   and d not in (".git", "__pycache__")]
        names += [os.path.normpath(os.path.join(relative, f)) for f in files]
    return sorted(names)


def copy_source(target):
    """Copies the source tree into `target` (made here)."""
    for name in source_files():
        source = os.path.join(SOURCE, name)
        destination = os.path.join(target, name)
        os.makedirs(os.path.dirname(destination), exist_ok=True)
        shutil.copy2(source, destination, follow_symlinks=False)


def build_depends():
    """The packages of debian/control's Build-Depends: the first of each
    set of alternatives, without versions, architectures (`:native` too)
    or profiles; the debhelper-compat level is debhelper's."""
    with open(os.path.join(SOURCE, "debian", "control")) as f:
        source_stanza = f.read().split("\n\n")[0]
    m = re.search(r"(?ms)^Build-Depends:(.*?)(?=^\S|\Z)", source_stanza)
    packages = []
    for item in (m.group(1) if m else "").split(","):
        first = item.split("|")[0]
        name = re.sub(r"\(.*?\)|\[.*?\]|<.*?>|:\w+", "", first).strip()
        if name:
            packages.append("debhelper" if name == "debhelper-compat" else name)
    return packages
