"""SETUP.EXE's pictures, taken on FreeDOS: the demo drivers and SETUP.EXE
on the data floppy of the FreeDOS machine (tests/support/machines.py), its
VGA text screen taken with qemu's screendump.  The disk-error dialog comes
from the floppy write-protected while the list shows.

A picture is taken only once the screen stands still: video memory, read
through qemu's monitor before and after the shot, must agree."""

import os
import subprocess
import time

import machines
from .record import (COLUMNS, DIALOG_FIRST, DIALOG_LAST, LIST_TITLE, ROWS, Missing, demo_drivers,
                    picture, sha256)

# The drivers' stamp: 2001-09-09 01:46:40 UTC, an even second that DOS keeps.
DRIVER_TIME = 1_000_000_000
BAR = 0x0F


def list_ready(screen):
    """The list drawn, its entries in, and the bar on its first row: the
    program is waiting for keys."""
    return (screen.contains(LIST_TITLE) and screen.cell(17, 7)[1] == BAR and
            screen.cell(62, 7)[1] == BAR)


def dialog_ready(screen):
    """The dialog drawn to its last line."""
    return screen.contains(DIALOG_FIRST) and screen.contains(DIALOG_LAST)


def with_cursor(first, second, width, height):
    """Of two pictures of one text screen that differ at most by the
    cursor, the one showing it: where they differ, the other one shows the
    cell's background, the colour of its top left pixel (a text cursor
    covers only the cell's lowest lines)."""
    if first == second:
        return first
    at = next(i for i in range(0, len(first), 3) if first[i:i + 3] != second[i:i + 3])
    x, y = (at // 3) % width, (at // 3) // width
    cell_w, cell_h = width // COLUMNS, height // ROWS
    corner = ((y // cell_h * cell_h) * width + x // cell_w * cell_w) * 3
    return second if first[at:at + 3] == first[corner:corner + 3] else first


def cells_of(screen):
    return [[(bytes([screen.cells[at]]).decode("cp437"), "%02X" % screen.cells[at + 1])
             for at in range(row * 160, row * 160 + 160, 2)] for row in range(ROWS)]


def shot(machine):
    """(width, height, rgb, cells) of the screen, standing still."""
    # qemu's VGA draws the blinking cursor in one phase of two, and the
    # phase turns at a screendump a quarter second after the last turn:
    # of two dumps that far apart, the one with the cursor is taken.
    for _ in range(10):
        before = machine.screen().cells
        width, height, first = machine.screendump()
        time.sleep(0.4)
        second = machine.screendump()[2]
        after = machine.screen()
        if after.cells == before:
            return width, height, with_cursor(first, second, width, height), cells_of(after)
    raise RuntimeError("the DOS screen did not stand still")


def dos_pictures(build, out, work):
    """The pictures made, each with its record, and what could not be made
    (nothing: without the machine none is made)."""
    setup_exe = os.path.join(build, "dos", "SETUP.EXE")
    machines.require_freedos()
    if not os.path.exists(setup_exe):
        raise Missing("%s is not built" % setup_exe)
    version = subprocess.run(["qemu-system-i386", "--version"], stdout=subprocess.PIPE)
    with open(machines.IMAGE, "rb") as f:
        image_hash = sha256(f.read())
    made_by = "%s, FreeDOS boot floppy sha256 %s" % (
        version.stdout.decode().splitlines()[0].strip(), image_hash)
    folder = os.path.join(work, "dos")
    os.mkdir(folder)
    names = demo_drivers(folder)

    records = {}
    for name, dialog in (("dos-selection.png", False), ("dos-disk-error.png", True)):
        with machines.FreeDOS() as machine:
            machine.b.mkdir("SOUND")
            with open(setup_exe, "rb") as f:
                machine.b.put("SOUND\\SETUP.EXE", f.read())
            for driver in names:
                with open(os.path.join(folder, driver), "rb") as f:
                    machine.b.put("SOUND\\" + driver, f.read(), mtime=DRIVER_TIME)
            machine.start(["CLS", "B:", "CD \\SOUND", "SETUP"])
            machine.wait_for(list_ready, "the driver list")
            if dialog:
                # The write-protect tab set while the list shows.
                machine.insert_b(read_only=True)
                machine.key("ret")
                machine.wait_for(dialog_ready, "the disk-error dialog")
            width, height, rgb, cells = shot(machine)
            records[name] = picture(out, name, made_by, width, height, rgb, cells)
            machine.key("esc")
            machine.finish()
    return records, []
