// DUMP and STAMP: the screen, the cursor and the directories, and the
// files' stamps, written out for the host test to read.
#include "tests/dos/dostest.h"

namespace dostest {

// Dump saves a binary snapshot: 4000 bytes of screen, then a 216-byte record with BIOS data at
// offsets 0, 2 and 4 and directories at 20, 88 and 152, a layout its reader must share. Stamps
// prints one text line per named file through Put instead. Dump returns 1 if its file cannot be
// made, while Stamps returns 0 even when files are missing.
int Dump(const char* name) {
    FileHandle handle = CreateWriteHandle(name);
    if (handle == -1) return 1;
    WriteHandle(handle, Video, 4000);
    static uint8_t record[216];
    CopyFromFar(record, Bios, 0x50, 2);
    CopyFromFar(record + 2, Bios, 0x60, 2);
    CopyFromFar(record + 4, Bios, 0xF0, 16);
    QueryCurrentDir(reinterpret_cast<char*>(record + 20));
    QueryDirectoryOf(3, reinterpret_cast<char*>(record + 88));
    QueryDirectoryOf(4, reinterpret_cast<char*>(record + 152));
    WriteNear(handle, reinterpret_cast<const char*>(record), sizeof record);
    CloseFileHandle(handle);
    return 0;
}

int Stamps() {
    // Handle 1 is standard output, so Put and PutDecimal now write there.
    results = 1;
    for (int i = 1; i < wordCount; ++i) {
        FileHandle handle = OpenReadHandle(words[i]);
        Put(words[i]);
        if (handle == -1) {
            Put(" missing\r\n");
            continue;
        }
        FileStamp stamp = {};
        GetFileStamp(handle, &stamp);
        CloseFileHandle(handle);
        Put(" ");
        PutDecimal(stamp.time);
        Put(" ");
        PutDecimal(stamp.date);
        Put(" ");
        PutDecimal(FileSize(words[i]));
        Put("\r\n");
    }
    return 0;
}

}  // namespace dostest
