// The host layer put back as a test (or a fuzz input) finds it at the
// start, whatever the one before left behind.
#ifndef TOVREN_TESTS_SUPPORT_HOST_RESET_H
#define TOVREN_TESTS_SUPPORT_HOST_RESET_H

// Closes every file, search and held folder; releases every heap block and
// lifts the heap budget; a fresh console with no terminal; no critical-error
// entry; no injected faults, every call count 0 and the real system calls;
// no end hook, key observer or capture of standard output.  The drives stay
// as mapped (or unmapped): each test maps its own.
void HostResetForTests();

#endif
