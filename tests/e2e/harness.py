"""The end-to-end tests' one import: every name of the modules that drive
the real tovren-setup binary in a private tmux server at 80x25.

- cells.py: the screen as cells, and the parser of what tmux captures;
- tmux.py: Terminal, the tmux server with its shell;
- waiting.py: the deadline and the wait;
- program.py: where the program is, and ProgramTest;
- pictures.py: what the program's screens look like.
"""

from cells import (ANSI_TO_PC, CP437, COLUMNS, PC_RGB, ROWS, Cell, Screen,
                   cp437, parse_capture)
from pictures import (BAR, BLUE_WINDOW, DOUBLE, LIST_BOX, LIST_BOX_ATTRIBUTE,
                      LIST_LEFT, LIST_RIGHT, LIST_ROWS, MARKER, MARKER_COLUMNS, SINGLE,
                      bar_text, centred_start, frame_problems, highlighted_row,
                      list_problems, main_window_problems, shell_lines, sort_descriptions,
                      text_problems, whole_selection_screen)
from program import (BUILD, PROGRAM, SANITIZE, SOURCE, ProgramTest, make_driver,
                     mkdrivers)
from tmux import Terminal, _quote, terminfo_name
from waiting import DEADLINE, wait_until

__all__ = [
    "ANSI_TO_PC", "CP437", "COLUMNS", "PC_RGB", "ROWS", "Cell", "Screen", "cp437", "parse_capture",
    "BAR", "BLUE_WINDOW", "DOUBLE", "LIST_BOX", "LIST_BOX_ATTRIBUTE", "LIST_LEFT", "LIST_RIGHT",
    "LIST_ROWS", "MARKER", "MARKER_COLUMNS", "SINGLE", "bar_text", "centred_start",
    "frame_problems", "highlighted_row", "list_problems", "main_window_problems", "shell_lines",
    "sort_descriptions", "text_problems", "whole_selection_screen", "BUILD", "PROGRAM", "SANITIZE",
    "SOURCE", "ProgramTest", "make_driver", "mkdrivers", "Terminal", "_quote", "terminfo_name",
    "DEADLINE", "wait_until",
]
