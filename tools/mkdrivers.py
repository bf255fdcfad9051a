#!/usr/bin/env python3
"""Makes small TOVREN sound-driver files: real DOS .COM programs.

Layout of a generated driver (loaded by DOS at offset 100h):

  0   EB 32       short jump over the header to the code at 34h
  2   90          NOP
  3   "TOVREN"    signature
  9   3 bytes     version (major, minor, revision)
  12  40 bytes    description, code page 437, NUL-padded when shorter
  52  code        writes the description (up to its first NUL) and CR LF to
                  standard output with INT 21h function 40h, then ends with
                  INT 21h function 4Ch, status 0

Usage:
  mkdrivers.py --demo DIR                 the demo set listed in demo/drivers.txt
                                          (dated SOURCE_DATE_EPOCH when that is
                                          set, so that builds are reproducible)
  mkdrivers.py --out FILE --description TEXT
  mkdrivers.py --out FILE --description-hex "1B 5B 32 4A ..."

As a module: make_driver(description_bytes) -> bytes.
"""

import argparse
import os
import struct
import sys

SIGNATURE = b"TOVREN"
SIGNATURE_OFFSET = 3
DESCRIPTION_OFFSET = 12
DESCRIPTION_SIZE = 40
CODE_OFFSET = DESCRIPTION_OFFSET + DESCRIPTION_SIZE  # 52
LOAD_ADDRESS = 0x100

HERE = os.path.dirname(os.path.abspath(__file__))
DEMO_LIST = os.path.join(HERE, "..", "demo", "drivers.txt")


def _code(text_length):
    """The real-mode code at CODE_OFFSET, for a description of text_length."""
    code = bytearray()

    def write_stdout(length, address):
        code.extend(b"\xB4\x40")                          # mov ah, 40h
        code.extend(b"\xBB" + struct.pack("<H", 1))       # mov bx, 1
        code.extend(b"\xB9" + struct.pack("<H", length))  # mov cx, length
        code.extend(b"\xBA" + struct.pack("<H", address))  # mov dx, address
        code.extend(b"\xCD\x21")                          # int 21h

    write_stdout(text_length, LOAD_ADDRESS + DESCRIPTION_OFFSET)
    # The CR LF sits right after the code; its address is known once the
    # code's length is: two write blocks of 13 bytes and the 5-byte exit.
    crlf_address = LOAD_ADDRESS + CODE_OFFSET + 13 + 13 + 5
    write_stdout(2, crlf_address)
    code.extend(b"\xB8\x00\x4C")                          # mov ax, 4C00h
    code.extend(b"\xCD\x21")                              # int 21h
    assert LOAD_ADDRESS + CODE_OFFSET + len(code) == crlf_address
    code.extend(b"\r\n")
    return bytes(code)


def make_driver(description, version=(1, 0, 0)):
    """The bytes of a driver whose description is `description` (bytes or a
    str, which is encoded in code page 437).  At most 40 bytes."""
    if isinstance(description, str):
        description = description.encode("cp437")
    description = bytes(description)
    if len(description) > DESCRIPTION_SIZE:
        raise ValueError("a description holds at most 40 bytes, not %d" % len(description))
    nul = description.find(b"\0")
    text_length = len(description) if nul < 0 else nul
    jump = CODE_OFFSET - 2
    header = bytes([0xEB, jump, 0x90]) + SIGNATURE + bytes(version)
    assert len(header) == DESCRIPTION_OFFSET
    body = description.ljust(DESCRIPTION_SIZE, b"\0")
    return header + body + _code(text_length)


def read_list(path=DEMO_LIST):
    """(file name, description bytes) pairs of a list file: one
    "FILENAME.COM|description" a line; blank lines and lines starting
    with '#' are skipped.  Everything after the first '|' is the
    description, spaces included."""
    entries = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            if "|" not in line:
                raise ValueError("%s:%d: no '|' in the line" % (path, number))
            name, text = line.split("|", 1)
            entries.append((name.strip(), text.encode("cp437")))
    return entries


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


# A DOS directory entry holds dates from 1980 on.
DOS_EPOCH = 315532800  # 1980-01-01 00:00:00 UTC


def build_date(environ):
    """SOURCE_DATE_EPOCH as a number, or None when it is not set; raises
    ValueError when it is no whole number or lies before 1980."""
    text = environ.get("SOURCE_DATE_EPOCH")
    if text is None or text == "":
        return None
    if not text.isdigit():
        raise ValueError("SOURCE_DATE_EPOCH=%r is not a whole number of seconds" % text)
    if int(text) < DOS_EPOCH:
        raise ValueError("SOURCE_DATE_EPOCH=%s lies before 1980, which DOS cannot date"
                         % text)
    return int(text)


def write_demo(folder, list_path=DEMO_LIST, when=None):
    """Writes the demo set; each file dated `when` (seconds) when given."""
    os.makedirs(folder, exist_ok=True)
    entries = read_list(list_path)
    for name, description in entries:
        path = os.path.join(folder, name)
        write_file(path, make_driver(description))
        if when is not None:
            os.utime(path, (when, when))
    return entries


def main(argv=None):
    parser = argparse.ArgumentParser(description="Makes TOVREN sound-driver .COM files.")
    parser.add_argument("--demo", metavar="DIR", help="write the demo set into DIR")
    parser.add_argument("--list", metavar="FILE", default=DEMO_LIST,
                        help="the list file for --demo (default: demo/drivers.txt)")
    parser.add_argument("--out", metavar="FILE", help="write one driver file")
    parser.add_argument("--description", metavar="TEXT", help="its description")
    parser.add_argument("--description-hex", metavar="HEX",
                        help="its description as hexadecimal bytes")
    args = parser.parse_args(argv)
    if args.demo:
        try:
            when = build_date(os.environ)
        except ValueError as error:
            parser.error(str(error))
        write_demo(args.demo, args.list, when)
        return 0
    if args.out:
        if args.description_hex is not None:
            description = bytes.fromhex(args.description_hex)
        elif args.description is not None:
            try:
                description = args.description.encode("cp437")
            except UnicodeEncodeError as error:
                parser.error("the description is not code page 437 text: %s" % error)
        else:
            parser.error("--out needs --description or --description-hex")
        try:
            data = make_driver(description)
        except ValueError as error:
            parser.error(str(error))
        write_file(args.out, data)
        return 0
    parser.error("give --demo DIR or --out FILE")
    return 2


if __name__ == "__main__":
    sys.exit(main())
