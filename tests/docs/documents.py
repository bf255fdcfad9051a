"""What the documentation tests read: the README and the documents of
docs/, the man page (the build folder's copy, as packaging/man-page.cmake
wrote it), the program's --help, and the pictures' record.

Environment (ctest sets it): TOVREN_BUILD, the build folder; TOVREN_SOURCE,
the source folder.
"""

import os
import re
import shlex
import struct
import subprocess
import unicodedata
import urllib.parse
import zlib

SOURCE = os.environ.get("TOVREN_SOURCE") or os.path.abspath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
BUILD = os.environ.get("TOVREN_BUILD") or os.path.join(SOURCE, "build")
README = os.path.join(SOURCE, "README.md")
MAN_TEMPLATE = os.path.join(SOURCE, "man", "tovren-setup.1.in")
MAN_PAGE = os.path.join(BUILD, "man", "tovren-setup.1")
PROGRAM = os.path.join(BUILD, "tovren-setup")
PICTURES = os.path.join(SOURCE, "docs", "pictures")
MAKE_PICTURES = os.path.join(SOURCE, "scripts", "make-pictures")
DOCS = os.path.join(SOURCE, "docs")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def help_text():
    return subprocess.run([PROGRAM, "--help"], stdout=subprocess.PIPE, check=True,
                          stdin=subprocess.DEVNULL, timeout=30).stdout.decode()


# ------------------------------------------------------------- key tables
#
# Each document's key table becomes {(where, key): meaning}: `where` is
# "list" or "dialog", `key` one key's name, `meaning` what it does.  The
# wording may differ from document to document ("leave without installing",
# "cancel"); which keys there are, and which of the meanings below each one
# has, may not.

# Checked in this order; the first that matches is the meaning.
MEANINGS = [
    ("nothing", r"\bdo(es)? nothing\b|\bignored?\b"),
    ("leave", r"\bleave\b|without install|\bcancel|\bquit\b"),
    ("terminate", r"\bterminat|\bend(s)? setup\b|\babort"),
    ("retry", r"\bretr|\brepeat|\btry again"),
    ("move", r"\bmove|highlight bar|\bscroll"),
    ("install", r"\binstall"),
]
KEY_NAMES = {"esc": "Esc", "escape": "Esc", "enter": "Enter", "return": "Enter",
             "ins": "Insert", "insert": "Insert", "up": "Up", "down": "Down",
             "left": "Left", "right": "Right"}
DIALOG = re.compile(r"\(?\s*(in the )?disk-error dialog\s*\)?:?", re.I)


def meaning(effect):
    for name, pattern in MEANINGS:
        if re.search(pattern, effect, re.I):
            return name
    raise ValueError("no known meaning in the key effect %r" % effect)


def keys_of(cell):
    """'Up, Left' -> ['Up', 'Left']; letters keep their case ('R, r or
    Insert')."""
    names = []
    for part in re.split(r",|\bor\b|\band\b", cell):
        part = part.strip().strip("'\"`*")
        if not part:
            continue
        names.append(KEY_NAMES.get(part.lower(), part))
    return names


def table(rows):
    """rows: (key cell, effect, in the dialog) -> {(where, key): meaning};
    ValueError when a key has two meanings in one place.  A move is up or
    down: as the effect says, or else by the side of a "/" the key is on
    ("Up, Left / Down, Right")."""
    keys = {}
    for cell, effect, in_dialog in rows:
        if DIALOG.search(cell):
            in_dialog = True
            cell = DIALOG.sub("", cell)
        what = meaning(effect)
        sides = cell.split("/")
        for side, keys_cell in enumerate(sides):
            this = what
            if what == "move":
                if re.search(r"\bup\b", effect, re.I) and not re.search(r"\bdown\b", effect, re.I):
                    this = "move up"
                elif re.search(r"\bdown\b", effect, re.I) and not re.search(r"\bup\b", effect, re.I):
                    this = "move down"
                elif len(sides) == 2:
                    this = ("move up", "move down")[side]
            for key in keys_of(keys_cell):
                where = "dialog" if in_dialog else "list"
                if keys.get((where, key), this) != this:
                    raise ValueError("%s has two meanings in the %s" % (key, where))
                keys[(where, key)] = this
    return keys


def readme_keys(text):
    """The README's table under a "| Key | Effect |" heading."""
    lines = text.splitlines()
    start = next(i for i, line in enumerate(lines)
                 if re.match(r"^\|\s*Keys?\s*\|\s*(Effect|What it does|Action)\s*\|", line, re.I))
    rows = []
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        rows.append((cells[0], cells[1], False))
    return table(rows)


def roff_text(line):
    """The words of one line of man source, without its font macros and
    escapes."""
    if line.startswith("."):
        request, _, rest = line[1:].partition(" ")
        if request not in ("B", "I", "R", "BR", "RB", "BI", "IB", "IR", "RI"):
            return ""
        line = "".join(shlex.split(rest.replace("\\", "\\\\")))
    line = re.sub(r"\\f[BIRP]|\\&", "", line)
    line = line.replace("\\(lq", '"').replace("\\(rq", '"').replace("\\-", "-")
    return line.replace("\\\\", "\\")


def man_sections(source):
    """{section name: [lines]} of man source."""
    sections = {}
    current = None
    for line in source.splitlines():
        if line.startswith(".SH "):
            current = " ".join(shlex.split(line[4:]))
            sections[current] = []
        elif current is not None:
            sections[current].append(line)
    return sections


def man_keys(source):
    """The man page's KEYS section: one .TP entry a key row, its tag the
    keys and its body the effect, up to the next entry or paragraph."""
    rows = []
    tag = None
    body = []
    lines = man_sections(source)["KEYS"] + [".TP"]
    expect_tag = False
    for line in lines:
        if line.startswith(".TP"):
            if tag is not None:
                rows.append((tag, " ".join(body), False))
            tag, body, expect_tag = None, [], True
        elif line.split(" ")[0] in (".PP", ".LP", ".P"):
            # A paragraph after the entries is the section's own text.
            if tag is not None:
                rows.append((tag, " ".join(body), False))
            tag, body, expect_tag = None, [], False
        elif expect_tag:
            tag, expect_tag = roff_text(line), False
        elif tag is not None and not line.startswith(".\\\""):
            body.append(roff_text(line))
    return table(rows)


def help_keys(text):
    """--help's "Keys:" block (its heading may say more before the colon,
    as "Keys (the keypad's too ...):"), and its disk-error dialog block:
    rows of a key column and an effect column, at least two spaces apart."""
    rows = []
    in_keys = in_dialog = False
    for line in text.splitlines():
        if re.match(r"^Keys?\b[^:]*:$", line):
            in_keys = True
            continue
        if in_keys and DIALOG.fullmatch(line.strip()):
            in_dialog = True
            continue
        if in_keys:
            row = re.match(r"^\s+(\S.*?)\s{2,}(\S.*)$", line)
            if not row:
                break
            rows.append((row.group(1), row.group(2), in_dialog))
    return table(rows)


# ------------------------------------------------------------------ PNG

def png_chunks(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at = 8
    while at < len(data):
        length, = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        yield kind, data[at + 8:at + 8 + length]
        at += 12 + length


def png_pixels(data):
    """(width, height, RGB bytes) of an 8-bit RGB or indexed PNG without
    interlace and with filter 0 on every row, as scripts/make-pictures
    writes them."""
    chunks = list(png_chunks(data))
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    if depth != 8 or colour not in (2, 3) or interlace:
        raise ValueError("not a picture as make-pictures writes them")
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    stride = width * (3 if colour == 2 else 1)
    rows = []
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        if line[0] != 0:
            raise ValueError("row %d has filter %d" % (y, line[0]))
        rows.append(line[1:])
    pixels = b"".join(rows)
    if colour == 3:
        palette = next(body for kind, body in chunks if kind == b"PLTE")
        pixels = b"".join(palette[i * 3:i * 3 + 3] for i in pixels)
    return width, height, pixels


# ---------------------------------------------------------------- links
#
# The Markdown documents link to each other and to files of the tree by
# relative paths, with anchors as GitHub makes them from the headings.

def markdown_documents(root=None):
    """The Markdown files of the tree: the README, docs/ and any other
    *.md outside the build folders, as paths relative to `root`."""
    root = root or SOURCE
    found = []
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders
                               if not d.startswith((".", "build")) and d != "__pycache__")
        for name in sorted(files):
            if name.endswith(".md"):
                found.append(os.path.relpath(os.path.join(folder, name), root))
    return found


FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")


def prose_lines(text, spans=True):
    """(line number, line) of the text outside code: fenced blocks and
    indented blocks (four spaces after a blank line or another such line)
    are blanked, and with `spans` code spans too, so that what they show is
    never taken for a link or a heading."""
    lines = []
    fence = None
    indented = False
    previous_blank = True
    for number, line in enumerate(text.splitlines(), 1):
        if fence:
            if line.strip().startswith(fence):
                fence = None
            lines.append((number, ""))
            continue
        opening = FENCE.match(line)
        if opening:
            fence = opening.group(1)
            lines.append((number, ""))
            continue
        blank = not line.strip()
        if not blank and line.startswith("    ") and (previous_blank or indented):
            indented = True
            lines.append((number, ""))
            continue
        if not blank:
            indented = False
        previous_blank = blank
        if spans:
            line = CODE_SPAN.sub(lambda m: " " * len(m.group(0)), line)
        lines.append((number, line))
    return lines


def heading_text(markdown):
    """A heading's text as GitHub shows it: links as their text, images,
    emphasis and code marks left out."""
    text = re.sub(r"!\[([^\]]*)\]\([^)]*\)", r"\1", markdown)
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"<[^>]+>", "", text)
    text = text.replace("`", "")
    text = re.sub(r"(\*\*|__|\*|\b_|_\b)", "", text)
    return text.strip()


def github_anchor(heading):
    """The anchor GitHub gives a heading (before numbering repeats): its
    text in lower case, every character but letters, digits, marks, '_',
    '-' and spaces dropped, each space a '-'."""
    kept = []
    for ch in heading_text(heading).lower():
        kind = unicodedata.category(ch)
        if ch in "-_" or ch == " " or kind[0] in "LNM":
            kept.append("-" if ch == " " else ch)
    return "".join(kept)


HEADING = re.compile(r"^ {0,3}(#{1,6})[ \t]+(.*?)(?:[ \t]+#+)?[ \t]*$")
HTML_ANCHOR = re.compile(r"<a\s[^>]*\b(?:name|id)\s*=\s*\"([^\"]+)\"", re.I)


def anchors(text):
    """Every anchor of a Markdown text: its headings' (a repeated one
    numbered -1, -2 ... as GitHub does) and its HTML name and id anchors."""
    seen = {}
    found = set()
    for _, line in prose_lines(text, spans=False):
        match = HEADING.match(line)
        if match:
            anchor = github_anchor(match.group(2))
            count = seen.get(anchor, 0)
            seen[anchor] = count + 1
            found.add(anchor if count == 0 else "%s-%d" % (anchor, count))
        found.update(HTML_ANCHOR.findall(line))
    return found


INLINE_LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*(<[^>]*>|[^)\s]+)(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^ {0,3}\[[^\]]+\]:\s*(<[^>]*>|\S+)")
HTML_LINK = re.compile(r"<(?:a|img)\b[^>]*\b(?:href|src)\s*=\s*\"([^\"]+)\"", re.I)
SCHEME = re.compile(r"^[a-zA-Z][a-zA-Z0-9+.-]*:")


def links(text):
    """(line number, target) of every link and image of a Markdown text
    outside code, external ones included."""
    found = []
    for number, line in prose_lines(text):
        targets = [m.group(1) for m in INLINE_LINK.finditer(line)]
        targets += REFERENCE.findall(line) + HTML_LINK.findall(line)
        for target in targets:
            found.append((number, target.strip("<>")))
    return found


def broken_links(document, root=None):
    """What is wrong with the relative links of `document` (a path relative
    to `root`): one line for each link to a file that is not there, out of
    the tree, or to an anchor its target does not have."""
    root = os.path.realpath(root or SOURCE)
    path = os.path.join(root, document)
    text = read(path)
    wrong = []
    for number, target in links(text):
        if SCHEME.match(target) or target.startswith("//"):
            continue
        where = "%s:%d: %s" % (document, number, target)
        name, _, fragment = target.partition("#")
        name = urllib.parse.unquote(name)
        fragment = urllib.parse.unquote(fragment)
        if name.startswith("/"):
            wrong.append(where + ": an absolute path, which only this machine has")
            continue
        aimed = os.path.normpath(os.path.join(os.path.dirname(path), name)) if name else path
        if os.path.commonpath([root, os.path.realpath(aimed)]) != root:
            wrong.append(where + ": outside the tree")
            continue
        if not os.path.exists(aimed):
            wrong.append(where + ": no such file")
            continue
        if not fragment:
            continue
        if not aimed.endswith(".md") or not os.path.isfile(aimed):
            wrong.append(where + ": an anchor into a file without headings")
        elif fragment not in anchors(read(aimed)):
            wrong.append(where + ": no heading or anchor '%s' there" % fragment)
    return wrong
