"""A picture's file and its record: the PNG, written without any time or
name in it so that the same pixels always give the same bytes, and what
screens.json says of it (the screen cell by cell, what drew it, a hash of
its pixels).  Also the demo set of sample drivers both programs show."""

import hashlib
import os
import struct
import subprocess
import sys
import zlib

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

COLUMNS, ROWS = 80, 25
WAIT = 30  # seconds for one awaited screen; generous for a loaded machine
POLL = 0.1

LIST_TITLE = "Sound Drivers Available"
DIALOG_FIRST = "A disk error has occured!"
DIALOG_LAST = "Press ESC to terminate Install Program."


class Missing(Exception):
    """A file a picture needs is not there (a program not built)."""


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def _chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def png(width, height, rgb):
    """A PNG of the RGB pixels: indexed when they hold at most 256 colours
    (the palette in the colours' byte order), no ancillary chunks at all."""
    pixels = [rgb[i:i + 3] for i in range(0, len(rgb), 3)]
    colours = sorted(set(pixels))
    if len(colours) <= 256:
        index = {colour: i for i, colour in enumerate(colours)}
        row_bytes = bytes(index[p] for p in pixels)
        header = struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0)
        palette = _chunk(b"PLTE", b"".join(colours))
        stride = width
    else:
        row_bytes = rgb
        header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
        palette = b""
        stride = width * 3
    raw = b"".join(b"\0" + row_bytes[y * stride:(y + 1) * stride] for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + palette +
            _chunk(b"IDAT", zlib.compress(raw, 9)) + _chunk(b"IEND", b""))


def runs(values):
    """A row of per-cell values as "value*count" runs, space-separated."""
    out = []
    for value in values:
        if out and out[-1][0] == value:
            out[-1][1] += 1
        else:
            out.append([value, 1])
    return " ".join("%s*%d" % (value, count) for value, count in out)


def screen_record(cells):
    """cells: ROWS rows of COLUMNS (character, colour) pairs."""
    return {"text": ["".join(c for c, _ in row) for row in cells],
            "colours": [runs([a for _, a in row]) for row in cells]}


def shows(cells, text):
    return any(text in "".join(c for c, _ in row) for row in cells)


def picture(out, name, made_by, width, height, rgb, cells):
    """Writes the picture `name` into `out`; its record."""
    with open(os.path.join(out, name), "wb") as f:
        f.write(png(width, height, rgb))
    record = {"made_by": made_by, "size": [width, height], "pixels": sha256(rgb)}
    record.update(screen_record(cells))
    print("made %s (%dx%d)" % (name, width, height))
    return record


def demo_drivers(folder):
    """The demo set of sample drivers made in `folder`; their names."""
    with open(os.devnull, "w") as quiet:
        subprocess.run([sys.executable, os.path.join(ROOT, "tools", "mkdrivers.py"), "--demo", folder],
                       check=True, stdout=quiet)
    return sorted(n for n in os.listdir(folder) if n.upper().endswith(".COM"))
