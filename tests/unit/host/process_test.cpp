// The environment block, standard output and the end of the program.
#include <setjmp.h>

#include "tests/unit/host/host_fixture.h"

namespace {

using HostProcess = HostFolder;

std::string BlockText(uint16_t length) {
    std::string bytes;
    for (uint16_t at = 0; at < length; ++at) bytes += static_cast<char>(EnvironmentByte(at));
    return bytes;
}

TEST_F(HostProcess, DefaultEnvironmentEndsInTheProgramPath) {
    MakeDir("sound");
    HostMapDrives(root.c_str(), Host("sound/setup").c_str());
    // The length is given because the text holds NULs, at which a plain constructor would stop. 53
    // counts up to the last letter of SETUP.EXE; the path's own terminator is the first of the
    // four zeros added below.
    std::string expected("COMSPEC=C:\\COMMAND.COM\0PATH=C:\\\0\0\1\0C:\\SOUND\\SETUP.EXE\0", 53);
    EXPECT_EQ(BlockText(static_cast<uint16_t>(expected.size() + 4)), expected + std::string(4, '\0'));
}

TEST_F(HostProcess, TestsCanSetTheirOwnBlock) {
    const uint8_t block[] = {'A', '=', '1', 0, 0, 1, 0, 'X'};
    HostSetEnvironmentBlock(block, sizeof block);
    // The block has 8 bytes, so the last two of the ten read lie beyond it and must be zero.
    EXPECT_EQ(BlockText(10), std::string("A=1\0\0\1\0X\0\0", 10));
    EXPECT_EQ(EnvironmentByte(0xFFFF), 0);
}

TEST_F(HostProcess, StandardOutputCanBeCaptured) {
    std::string sink;
    HostCaptureStdOut(&sink);
    WriteStdOut("No driver selected.\n");
    WriteStdOut("Second\n");
    HostCaptureStdOut(nullptr);
    EXPECT_EQ(sink, "No driver selected.\nSecond\n");
}

// Kept outside the test so that the value survives the longjmp; a plain local changed after setjmp
// would be indeterminate.
int endStatus;
jmp_buf endJump;
void EndHook(int status) {
    endStatus = status;
    longjmp(endJump, 1);
}

TEST_F(HostProcess, EndProgramClosesFilesAndRemovesNothing) {
    FileHandle handle = CreateWriteHandle("OPEN.BIN");
    ASSERT_GE(handle, 0);
    MakeFile("S.COM", "x");
    TextStream* stream = OpenReadStream("S.COM");
    ASSERT_NE(stream, nullptr);
    HostOnEnd(EndHook);
    endStatus = -1;
    // setjmp returns 0 at first and 1 once the hook jumps back, so EndProgram runs once and
    // control resumes past the if.
    if (setjmp(endJump) == 0) EndProgram(7);
    HostOnEnd(nullptr);
    EXPECT_EQ(endStatus, 7);
    uint8_t byte = 'x';
    EXPECT_EQ(WriteHandle(handle, &byte, 1), -1);  // closed by the end
    HostRemoveUnfinishedFiles();
    EXPECT_TRUE(Exists("OPEN.BIN"));
}

}  // namespace
