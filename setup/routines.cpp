// Keys and directories, over the DOS services alone; no state of their own.
#include "setup/routines.h"

#include "base/text.h"
#include "platform/services.h"

namespace {

const uint16_t EnvironmentSearchLimit = 1024;
const int ProgramPathLimit = 67;

// Where the program's path begins in the environment block: after the
// strings, their closing NUL and the word 1.  0 when the end of the strings
// is not found before the search limit or the word is not 1.
uint16_t FindProgramPath() {
    uint16_t at = 0;
    while (at < EnvironmentSearchLimit) {
        while (EnvironmentByte(at) != 0) ++at;
        ++at;  // past the NUL
        if (EnvironmentByte(at) != 0) {
            at += 1;
            continue;
        }
        if (EnvironmentByte(at + 1) != 1) {
            at += 2;
            continue;
        }
        if (EnvironmentByte(at + 2) != 0) return 0;
        return at + 3;
    }
    return 0;
}

}  // namespace

// Extended keys come from DOS as a 0 followed by their scan code.
KeyCode WaitKey() {
    uint8_t first = ReadKeyByte();
    if (first != 0) return first;
    return static_cast<KeyCode>(256 + ReadKeyByte());
}

int QueryCurrentDir(char* buffer) {
    buffer[0] = static_cast<char>('A' + QueryDriveNumber());
    buffer[1] = ':';
    buffer[2] = '\\';
    buffer[3] = 0;
    if (QueryDirectoryOf(0, buffer + 3) != 0) buffer[3] = 0;
    return TextLength(buffer);
}

// The folder of the program file, from the path DOS records behind the
// environment strings; the current directory when that cannot be had.
int QueryProgramDir(char* buffer) {
    uint16_t path = FindProgramPath();
    if (path == 0) return QueryCurrentDir(buffer);
    int length = 0;
    while (length < ProgramPathLimit) {
        uint8_t byte = EnvironmentByte(static_cast<uint16_t>(path + length));
        if (byte == 0) break;
        buffer[length++] = static_cast<char>(byte);
    }
    buffer[length] = 0;
    for (int i = length - 1; i >= 0; --i) {
        if (buffer[i] == '\\') {
            buffer[i] = 0;
            return i;
        }
    }
    return QueryCurrentDir(buffer);
}

// A drive letter selects that drive first; it stays selected even when the
// directory change is refused afterwards.
int EnterDirectory(const char* path) {
    if (path[0] != 0 && path[1] == ':') {
        char letter = UpperCase(path[0]);
        if (letter < 'A' || letter > 'Z') return 0;
        SelectDrive(letter - 'A');
        path += 2;
    }
    return SwitchDirectory(path) == 0 ? 1 : 0;
}
