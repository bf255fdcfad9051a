"""What the program's screens look like: where the selection screen puts
its windows, list and markers, in which attributes, and checks that say
what on a captured screen differs from that."""

from cells import cp437

def centred_start(text_length, column=40):
    """The column where text centred on `column` begins."""
    return column + 1 - text_length // 2

# ------------------------------------------------------------- the pictures
# Where the selection screen puts things (80x25, 1-based).
LIST_BOX = (16, 6, 63, 20)
LIST_ROWS = range(7, 20)
LIST_LEFT, LIST_RIGHT = 17, 62
MARKER_COLUMNS = (19, 24)
BLUE_WINDOW = 0x1F
LIST_BOX_ATTRIBUTE = 0x70
BAR = 0x0F
MARKER = 0x4F

SINGLE = dict(tl="┌", tr="┐", bl="└", br="┘", h="─", v="│")
DOUBLE = dict(tl="╔", tr="╗", bl="╚", br="╝", h="═", v="║")


def whole_selection_screen(screen):
    """Whether the selection screen is drawn to its last line: its list box
    title, and the hint on row 24, which the terminal is sent after the
    list's rows."""
    return (screen.contains(" Sound Drivers Available ") and
            screen.text(24, 2, 79).strip() == "Press ESC to cancel DEMO.")


def frame_problems(screen, box, lines, attribute, skip_top=(), skip_bottom=()):
    """What is wrong with the frame of `box` (left, top, right, bottom) in
    `lines` (SINGLE or DOUBLE) and `attribute`.  Columns in `skip_top` and
    `skip_bottom` of the top and bottom lines are not looked at (a title, a
    marker)."""
    left, top, right, bottom = box
    problems = []

    def want(column, row, char):
        cell = screen.cell(column, row)
        if cell.char != char or cell.attribute() != attribute:
            problems.append("(%d,%d) is %r/%02X, not %r/%02X"
                            % (column, row, cell.char, cell.attribute(), char, attribute))

    want(left, top, lines["tl"])
    want(right, top, lines["tr"])
    want(left, bottom, lines["bl"])
    want(right, bottom, lines["br"])
    for column in range(left + 1, right):
        if column not in skip_top:
            want(column, top, lines["h"])
        if column not in skip_bottom:
            want(column, bottom, lines["h"])
    for row in range(top + 1, bottom):
        want(left, row, lines["v"])
        want(right, row, lines["v"])
    return problems


def text_problems(screen, column, row, text, attribute):
    problems = []
    shown = screen.text(row, column, column + len(text) - 1)
    if shown != text:
        problems.append("row %d from column %d shows %r, not %r" % (row, column, shown, text))
    attributes = set(screen.attributes(row, column, column + len(text) - 1))
    if attributes != {attribute}:
        problems.append("row %d columns %d-%d have attributes %s, not %02X"
                        % (row, column, column + len(text) - 1,
                           sorted("%02X" % a for a in attributes), attribute))
    return problems


def main_window_problems(screen):
    """The blue title window, its heading and its hint."""
    title_row = screen.text(1, 2, 79)
    shown = title_row.strip("─")
    problems = []
    if not shown.startswith(" TOVREN Sound Driver Setup") or not shown.endswith(" "):
        problems.append("title line is %r" % title_row)
    else:
        # The title (with a blank either side) is centred in the top line.
        n = len(shown) - 2
        start = 1 + 80 // 2 - n // 2 - 1
        if screen.text(1, start, start + n + 1) != shown:
            problems.append("title %r is not centred (should start at column %d)" % (shown, start))
    problems += frame_problems(screen, (1, 1, 80, 25), SINGLE, BLUE_WINDOW,
                               skip_top=range(2, 80))
    if set(screen.attributes(1)) != {BLUE_WINDOW}:
        problems.append("title line is not all white on blue")
    heading = "Digitized Sound Driver Selection Menu"
    problems += text_problems(screen, 23, 3, heading, BLUE_WINDOW)
    problems += text_problems(screen, 29, 24, "Press ESC to cancel DEMO.", BLUE_WINDOW)
    for row in (2, 4, 5, 21, 22, 23):
        if screen.text(row, 2, 79) != " " * 78 or set(screen.attributes(row, 2, 79)) != {BLUE_WINDOW}:
            problems.append("row %d is not blank white on blue: %r" % (row, screen.text(row)))
    return problems


def list_problems(screen, descriptions, first, bar_row, top_marker, bottom_marker, placed=None):
    """The list box showing `descriptions` (bytes, in the order shown) from
    entry `first` on, the bar on screen row `bar_row`, and the markers.  A
    description is expected as its glyphs centred on column 40, unless
    `placed` maps it to (start column, text)."""
    markers = range(MARKER_COLUMNS[0], MARKER_COLUMNS[1] + 1)
    problems = frame_problems(screen, LIST_BOX, DOUBLE, LIST_BOX_ATTRIBUTE,
                              skip_top=range(19, 53), skip_bottom=markers)
    problems += text_problems(screen, 28, 6, " Sound Drivers Available ", LIST_BOX_ATTRIBUTE)
    for row, wanted in ((6, top_marker), (20, bottom_marker)):
        if wanted:
            problems += text_problems(screen, 19, row, " MORE ", MARKER)
        else:
            problems += text_problems(screen, 19, row, "══════", LIST_BOX_ATTRIBUTE)
    if screen.text(6, 25, 27) != "═══":
        problems.append("row 6 columns 25-27 are %r" % screen.text(6, 25, 27))
    for row in LIST_ROWS:
        entry = first + row - LIST_ROWS[0]
        line = [" "] * (LIST_RIGHT - LIST_LEFT + 1)
        if entry < len(descriptions):
            description = descriptions[entry]
            if placed and description in placed:
                column, text = placed[description]
            else:
                text = cp437(description)
                column = centred_start(len(text))
            start = column - LIST_LEFT
            line[start:start + len(text)] = list(text)
        wanted = "".join(line)
        shown = screen.text(row, LIST_LEFT, LIST_RIGHT)
        if shown != wanted:
            problems.append("row %d shows %r, not %r (entry %d)" % (row, shown, wanted, entry))
        attribute = BAR if row == bar_row else LIST_BOX_ATTRIBUTE
        attributes = set(screen.attributes(row, LIST_LEFT, LIST_RIGHT))
        if attributes != {attribute}:
            problems.append("row %d has attributes %s, not %02X"
                            % (row, sorted("%02X" % a for a in attributes), attribute))
    return problems


def sort_descriptions(descriptions):
    """The order the list shows: byte values, a prefix before what it starts."""
    return sorted(descriptions)


def shell_lines(screen):
    """The screen's lines with trailing blanks removed."""
    return [line.rstrip() for line in screen.lines()]


def bar_text(screen):
    """The text under the highlight bar in the list box, blanks trimmed, or
    None when no row of the box is highlighted."""
    for row in LIST_ROWS:
        if set(screen.attributes(row, LIST_LEFT, LIST_RIGHT)) == {BAR}:
            return screen.text(row, LIST_LEFT, LIST_RIGHT).strip()
    return None


def highlighted_row(screen):
    """The list row whose look differs from the other rows (the bar), or
    None; any terminal's way of showing it (colour, reverse) counts."""
    looks = {row: tuple(sorted(set(a >> 4 for a in screen.attributes(row, LIST_LEFT + 1, LIST_RIGHT - 1))))
             for row in LIST_ROWS}
    counts = {}
    for look in looks.values():
        counts[look] = counts.get(look, 0) + 1
    odd = [row for row, look in looks.items() if counts[look] == 1]
    return odd[0] if len(odd) == 1 else None
