// The tests' fault injection over the host's system-call table: a name the
// table does not have must stop the test program, or a misspelt call would
// test nothing.
#include <errno.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/syscall_faults.h"

namespace {

TEST(SyscallFaults, AnUnknownCallNameStopsTheTestProgram) {
    const char* const misspelt[] = {"opne", "Open", "", "fcntl"};
    for (const char* name : misspelt) {
        SCOPED_TRACE(name);
        EXPECT_DEATH(HostInjectFault(name, 1, false, EIO), "no system call named \"" + std::string(name) + "\"");
    }
    EXPECT_DEATH(HostInjectFault(nullptr, 1, false, EIO), "no system call named");
}

}  // namespace
