"""The scans the scan benchmarks measure the program against (built by
each benchmark with the machine's C compiler), and their folders.  Not a
benchmark itself.

- The naive scan: list the folder, and for every name ending in .com (any
  case) open, read the header, compare, close; it tells no two spellings of
  a name apart.
- The exact scan: what DOS's rule asks for, at its cheapest: the folder
  read in the C library's 32 KiB blocks, no status read per candidate, the
  names passed that are not spelt in upper case kept (upper-cased) in a
  hash set, so that a later spelling of one of them is passed over, and one
  lookup of the upper-case spelling for each driver found under another
  (an upper-case twin anywhere in the folder takes its place).

Either stops at the driver count given on its command line (0: the whole
folder) and prints the DOS names of the drivers it found, one a line."""

import os
import shutil
import subprocess
import sys
import time

from benchlib import headless_env
import mkdrivers

NAIVE_SCAN = r"""
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

int main(int argc, char** argv) {
    int limit = argc > 1 ? atoi(argv[1]) : 0;
    DIR* d = opendir(".");
    int found = 0;
    struct dirent* e;
    while ((limit == 0 || found < limit) && (e = readdir(d)) != NULL) {
        size_t n = strlen(e->d_name);
        if (n < 5 || strcasecmp(e->d_name + n - 4, ".com") != 0) continue;
        int fd = open(e->d_name, O_RDONLY);
        if (fd < 0) continue;
        char header[52];
        if (read(fd, header, sizeof header) == (ssize_t)sizeof header && memcmp(header + 3, "TOVREN", 6) == 0) {
            ++found;
            puts(e->d_name);
        }
        close(fd);
    }
    closedir(d);
    return 0;
}
"""

EXACT_SCAN = r"""
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int allowed(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           (c && strchr("!#$%&'()-@^_`{}~", c) != NULL);
}

/* An 8.3 name, upper-cased into `up`. */
static int dos_name(const char* name, char* up) {
    int at = 0;
    while (at < 9 && allowed((unsigned char)name[at])) { up[at] = name[at] >= 'a' && name[at] <= 'z' ? name[at] - 32 : name[at]; ++at; }
    if (at < 1 || at > 8) return 0;
    if (name[at] == 0) { up[at] = 0; return 1; }
    if (name[at] != '.') return 0;
    up[at] = '.';
    int ext = ++at;
    while (at < ext + 4 && allowed((unsigned char)name[at])) { up[at] = name[at] >= 'a' && name[at] <= 'z' ? name[at] - 32 : name[at]; ++at; }
    if (at == ext || at - ext > 3 || name[at] != 0) return 0;
    up[at] = 0;
    return 1;
}

static char (*slots)[13];
static size_t capacity, used;

static size_t hash(const char* s) {
    size_t h = 1469598103934665603ull;
    for (; *s; ++s) h = (h ^ (unsigned char)*s) * 1099511628211ull;
    return h;
}

/* 1 when `up` was in the set; else puts it in and 0. */
static int passed(const char* up) {
    if (2 * (used + 1) > capacity) {
        size_t old = capacity;
        char (*before)[13] = slots;
        capacity = capacity ? capacity * 2 : 1024;
        slots = calloc(capacity, 13);
        used = 0;
        for (size_t i = 0; i < old; ++i) if (before[i][0]) passed(before[i]);
        free(before);
    }
    size_t at = hash(up) & (capacity - 1);
    while (slots[at][0]) {
        if (strcmp(slots[at], up) == 0) return 1;
        at = (at + 1) & (capacity - 1);
    }
    strcpy(slots[at], up);
    ++used;
    return 0;
}

int main(int argc, char** argv) {
    int limit = argc > 1 ? atoi(argv[1]) : 0;
    DIR* d = opendir(".");
    int folder = dirfd(d);
    int found = 0;
    struct dirent* e;
    while ((limit == 0 || found < limit) && (e = readdir(d)) != NULL) {
        char up[13];
        if (!dos_name(e->d_name, up)) continue;
        size_t n = strlen(up);
        if (n < 5 || strcmp(up + n - 4, ".COM") != 0) continue;
        int spelt_upper = strcmp(e->d_name, up) == 0;
        if (!spelt_upper && passed(up)) continue;
        if (e->d_type != DT_REG && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
        if (strcmp(up, "TOVREN.COM") == 0) continue;
        int fd = openat(folder, e->d_name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        char header[52];
        ssize_t got = read(fd, header, sizeof header);
        close(fd);
        if (got < 9 || memcmp(header + 3, "TOVREN", 6) != 0) continue;
        struct stat info;
        if (!spelt_upper && fstatat(folder, up, &info, AT_SYMLINK_NOFOLLOW) == 0) continue;
        ++found;
        puts(up);
    }
    closedir(d);
    return 0;
}
"""

PLAIN = b"\xB4\x4C\xCD\x21" + b"\x90" * 60   # a plain program, no signature

SPELLINGS = {
    "upper": lambda name: name,
    "lower": lambda name: name.lower(),
    "mixed": lambda name: name[:1] + name[1:].lower().replace(".com", ".Com"),
}


def build(work):
    """The two scans, compiled in `work`: {"naive": path, "exact": path}."""
    cc = shutil.which("cc") or shutil.which("gcc")
    if cc is None:
        sys.exit("a C compiler is needed for the peer scans")
    built = {}
    for name, source in (("naive", NAIVE_SCAN), ("exact", EXACT_SCAN)):
        path = os.path.join(work, name + "-scan")
        with open(path + ".c", "w") as f:
            f.write(source)
        subprocess.run([cc, "-O2", "-o", path, path + ".c"], check=True)
        built[name] = path
    return built


def make_folder(folder, drivers, others, spelling, other_bytes=PLAIN):
    """`drivers` drivers and `others` plain .COM programs, named in
    `spelling` ("upper", "lower", "mixed")."""
    spell = SPELLINGS[spelling]
    for n in range(drivers):
        with open(os.path.join(folder, spell("DRV%05d.COM" % n)), "wb") as f:
            f.write(mkdrivers.make_driver(("Benchmark driver number %d" % n).encode()))
    for n in range(others):
        with open(os.path.join(folder, spell("OTH%05d.COM" % n)), "wb") as f:
            f.write(other_bytes)


def timed(command, folder):
    """Seconds of one run of `command` in `folder`, in a session of its own
    (as the program must be, to find no terminal to draw on)."""
    with open(os.devnull, "rb") as keys:
        start = time.perf_counter()
        subprocess.run(["setsid", "-w"] + command, cwd=folder, stdin=keys, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=headless_env(), check=False)
        return time.perf_counter() - start


def same_drivers(folder, scan, limit):
    """Whether the exact scan finds the drivers that --list lists."""
    ours = subprocess.run(["./tovren-setup", "--list"], cwd=folder, stdout=subprocess.PIPE,
                          check=False).stdout.decode().splitlines()
    theirs = subprocess.run([scan, str(limit)], cwd=folder, stdout=subprocess.PIPE,
                            check=False).stdout.decode().splitlines()
    return sorted(line.split("\t")[0] for line in ours) == sorted(theirs)
