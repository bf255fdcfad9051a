"""Clean Debian systems for the package tests: chroots made with mmdebstrap
from the machine's own apt mirror, kept as tarballs in a cache outside the
repository, and unpacked afresh for each test class.

The cache is $TOVREN_CHROOT_CACHE, else /var/cache/tovren-chroots for root,
else $XDG_CACHE_HOME/tovren-chroots (~/.cache/tovren-chroots).  A tarball is
named after its suite and a digest of what went into it (the variant, the
packages, the mirror), so a changed list of packages makes a new one and an
unchanged one is reused: making a chroot takes a minute or two, unpacking
one a few seconds.

Each command runs in its own private mount namespace (unshare), where /dev
and /proc are mounted into the chroot; the mounts end with the command, so
nothing is left mounted on the machine, and the tree is only removed once
nothing is mounted below it.  Making and entering chroots needs root."""

import fcntl
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, HERE)
import needs  # noqa: E402
from sources import SOURCE  # noqa: E402

DEFAULT_MIRROR = "http://deb.debian.org/debian"
# Downloaded .deb files kept in the chroot for later offline installs.
DEBS = "/var/cache/tovren-debs"


def cache_folder():
    return needs.cache_folder("TOVREN_CHROOT_CACHE", "tovren-chroots")


def mirror():
    """The Debian archive of this machine's apt sources (deb822 .sources
    files and sources.list), not its security archive; the default mirror
    when none is found."""
    uris = []
    folder = "/etc/apt/sources.list.d"
    names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    for name in names:
        if not name.endswith(".sources"):
            continue
        with open(os.path.join(folder, name), errors="replace") as f:
            for stanza in re.split(r"\n\s*\n", f.read()):
                fields = dict(re.findall(r"(?m)^([A-Za-z-]+):\s*(.*)$", stanza))
                if "Enabled" in fields and fields["Enabled"].strip().lower() == "no":
                    continue
                if "deb" in fields.get("Types", "").split():
                    uris += [(u, fields.get("Suites", "")) for u in fields.get("URIs", "").split()]
    if os.path.exists("/etc/apt/sources.list"):
        with open("/etc/apt/sources.list", errors="replace") as f:
            for line in f:
                m = re.match(r"\s*deb\s+(?:\[[^]]*\]\s+)?(\S+)\s+(\S+)", line)
                if m:
                    uris.append((m.group(1), m.group(2)))
    for uri, suites in uris:
        if "security" not in uri and "security" not in suites and re.search(r"/debian/?$", uri):
            return uri.rstrip("/")
    return DEFAULT_MIRROR


def suite_problem(archive, suite):
    """Why `suite` cannot be fetched from `archive`, or None."""
    url = "%s/dists/%s/InRelease" % (archive, suite)
    try:
        with urllib.request.urlopen(urllib.request.Request(url, method="HEAD"), timeout=30):
            return None
    except urllib.error.HTTPError as error:
        return "%s answers %d for %s" % (archive, error.code, url)
    except (urllib.error.URLError, OSError) as error:
        return "%s cannot be reached (%s)" % (archive, error)


def require_root():
    if os.geteuid() != 0:
        needs.capability("root, to make and enter a Debian chroot (mmdebstrap, chroot)")
    for program in ("unshare", "chroot"):
        needs.tool(program, "util-linux" if program == "unshare" else "coreutils")


def tarball(suite, variant, packages=(), downloads=(), architectures=(), build_dep=None,
            valid_until=True):
    """The cached tarball of a `suite` chroot of `variant` with `packages`
    installed and the .deb files of `downloads` (with what they need
    beyond `packages`) kept in DEBS; made first when the cache lacks it.
    `architectures` are more than the machine's own (dpkg's foreign
    architectures, for a cross build); `build_dep`, a pair (the host
    architecture, the build profiles), installs what the source's
    debian/control asks for through `apt-get build-dep`, as a builder's
    tools resolve it; valid_until=False accepts a Release file that has
    expired (unstable on a mirror that is a snapshot).  Skips the test when
    the machine cannot make it (no root, no mmdebstrap, the suite not on
    the mirror); fails it when mmdebstrap fails on a mirror that has the
    suite."""
    require_root()
    archive = mirror()
    control = ""
    if build_dep:
        with open(os.path.join(SOURCE, "debian", "control")) as f:
            control = f.read()
    key = json.dumps([suite, variant, sorted(packages), sorted(downloads), archive]
                     + ([sorted(architectures), list(build_dep), control] if build_dep or
                        architectures else []) + ([] if valid_until else ["no-valid-until"]))
    digest = hashlib.sha256(key.encode()).hexdigest()[:12]
    folder = cache_folder()
    path = os.path.join(folder, "%s-%s-%s.tar" % (suite, variant, digest))
    if os.path.exists(path):
        return path
    needs.tool("mmdebstrap", "mmdebstrap")
    problem = suite_problem(archive, suite)
    if problem:
        needs.capability("the Debian suite %s from this machine's mirror: %s" % (suite, problem))
    os.makedirs(folder, exist_ok=True)
    # One maker of each tarball at a time; whoever waited finds it made.
    with open(path + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(path):
            return path
        command = ["mmdebstrap", "--variant=" + variant, "--mode=root", "--format=tar"]
        if architectures:
            command.append("--architectures=" + ",".join(architectures))
        if not valid_until:
            command.append('--aptopt=Acquire::Check-Valid-Until "false"')
        if packages:
            command.append("--include=" + ",".join(packages))
        if build_dep:
            host, profiles = build_dep
            command += [
                '--customize-hook=mkdir -p "$1/tmp/build-dep/debian"',
                "--customize-hook=copy-in %s %s /tmp/build-dep/debian"
                % (os.path.join(SOURCE, "debian", "control"),
                   os.path.join(SOURCE, "debian", "changelog")),
                "--customize-hook=" + (
                    'chroot "$1" apt-get build-dep -y --no-install-recommends %s %s '
                    '/tmp/build-dep && rm -r "$1/tmp/build-dep"'
                    % ("-a " + host if host else "",
                       "-P " + ",".join(profiles) if profiles else ""))]
        if downloads:
            command.append("--customize-hook=" + (
                'chroot "$1" apt-get install --download-only -y --no-install-recommends %s && '
                'mkdir -p "$1%s" && mv "$1"/var/cache/apt/archives/*.deb "$1%s"/'
                % (" ".join(downloads), DEBS, DEBS)))
        partial = path + ".part"
        command += [suite, partial, archive]
        result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
        if result.returncode != 0:
            if os.path.exists(partial):
                os.remove(partial)
            raise AssertionError("mmdebstrap failed for %s:\n%s" % (suite, result.stdout[-3000:]))
        os.rename(partial, path)
    return path


def mounted_below(root):
    root = os.path.realpath(root)
    with open("/proc/self/mountinfo") as f:
        points = [line.split()[4] for line in f]
    return [p for p in points if p == root or p.startswith(root + "/")]


class Chroot:
    """A chroot unpacked from a tarball into a fresh folder."""

    def __init__(self, tar):
        self.root = tempfile.mkdtemp(prefix="tovren-chroot-", dir="/var/tmp")
        subprocess.run(["tar", "-xf", tar, "-C", self.root], check=True)

    def path(self, inside):
        """The machine's path of `inside`, a path in the chroot."""
        return os.path.join(self.root, inside.lstrip("/"))

    def prefix(self, user=None):
        """The command words that run what follows them in the chroot (as
        `user` when given)."""
        enter = 'mount --rbind /dev "$0/dev" && mount -t proc proc "$0/proc" && exec chroot '
        if user:
            enter += "--userspec=%s:%s " % (user, user)
        enter += '"$0" "$@"'
        return ["unshare", "--mount", "--propagation", "private", "--fork",
                "sh", "-c", enter, self.root]

    def run(self, command, user=None, env=None, check=True, timeout=1800, input=None):
        """Runs `command` (a shell line) in the chroot with a clean
        environment; (status, output as text)."""
        home = "/home/%s" % user if user else "/root"
        environment = {"PATH": "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin", "HOME": home,
                       "LANG": "C.UTF-8", "TZ": "UTC", "USER": user or "root"}
        environment.update(env or {})
        words = self.prefix(user) + ["env", "-i"] + ["%s=%s" % kv for kv in environment.items()]
        words += ["sh", "-c", "cd ~ && " + command]
        result = subprocess.run(words, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True, timeout=timeout, input=input,
                                stdin=None if input is not None else subprocess.DEVNULL)
        if check and result.returncode != 0:
            raise AssertionError("in the chroot, %r ended with status %d:\n%s"
                                 % (command, result.returncode, result.stdout[-6000:]))
        return result.returncode, result.stdout

    def add_user(self, name):
        self.run("useradd --create-home --shell /bin/bash %s" % shlex.quote(name))

    def close(self):
        if not os.path.isdir(self.root):
            return
        left = mounted_below(self.root)
        if left:
            raise AssertionError("still mounted in the chroot, so it is kept: %s" % left)
        shutil.rmtree(self.root)
