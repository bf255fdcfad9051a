// DOSTEST's video and break states: the screen a test starts SETUP.EXE on,
// and what a test reads back after it.
#ifndef TOVREN_TESTS_DOS_STATES_H
#define TOVREN_TESTS_DOS_STATES_H

// VIDEO kind: L50 (80x50: mode 3 with the 8x8 font), C40 (mode 1), PAGE1
// (mode 3, display page 1 active, page 0 painted apart), MONO (mode 7),
// SHAPE (mode 3 with a block cursor), G13 (the 320x200 graphics mode 13h,
// whose text cells are not seen).  Every cell of the visible page is
// painted (character 'A' + i % 26, attribute 10h + i % 60h for cell i) and
// the cursor is put at column 5, row 7 (row 41 on 50 rows).  9 for an
// unknown kind.
int SetVideoState(const char* kind);

// STATE name: the video state, BREAK, the vectors as this program found
// them and the current directory, then every cell of the visible page, to
// `name` (the layout is fixtures.State's).
int DumpState(const char* name);

#endif
