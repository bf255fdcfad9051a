#!/usr/bin/env python3
"""Writes a text file as DOS reads it: CR LF line ends.  Fails (status 1,
the reason on standard error) when the text is not plain ASCII or has a
line longer than 79 columns, which the 80-column DOS screen would wrap
(TYPE and EDIT show column 80 on the next line's start).

  dostext.py IN OUT
"""

import sys

COLUMNS = 79


def dos_text(data, name="the text"):
    """The CR LF form of `data` (bytes with LF or CR LF line ends);
    ValueError names what is not DOS text."""
    lines = data.replace(b"\r\n", b"\n").split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    for number, line in enumerate(lines, 1):
        bad = [b for b in line if b > 0x7E or (b < 0x20 and b != 0x09)]
        if bad:
            raise ValueError("%s:%d: byte 0x%02X is not plain ASCII" % (name, number, bad[0]))
        if b"\t" in line:
            raise ValueError("%s:%d: a tab (DOS shows tab stops its own way)" % (name, number))
        if len(line) > COLUMNS:
            raise ValueError("%s:%d: %d columns, more than %d" % (name, number, len(line), COLUMNS))
    return b"".join(line + b"\r\n" for line in lines)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[0], "rb") as f:
        data = f.read()
    try:
        converted = dos_text(data, argv[0])
    except ValueError as error:
        sys.stderr.write("dostext.py: %s\n" % error)
        return 1
    with open(argv[1], "wb") as f:
        f.write(converted)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
