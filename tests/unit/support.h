// Fixtures shared by the unit tests: temporary folders with files, the
// console's cells, and a way to come back from the program's end.
#ifndef TOVREN_TESTS_UNIT_SUPPORT_H
#define TOVREN_TESTS_UNIT_SUPPORT_H

#include <gtest/gtest.h>
#include <setjmp.h>
#include <stdint.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/host/testing.h"
#include "tests/support/host_reset.h"
#include "tests/support/syscall_faults.h"

namespace testsupport {

// A fresh folder under the system's temporary folder, removed afterwards
// with all it holds.  Its path has no symbolic link in it (the temporary
// folder may be one), so the host layer's canonical paths compare equal.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tovren-test-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        if (mkdtemp(name.data()) == nullptr) {
            ADD_FAILURE() << "cannot make a folder like " << pattern;
            return;
        }
        std::error_code ignored;
        path_ = std::filesystem::canonical(name.data(), ignored).string();
        if (path_.empty()) path_ = name.data();
    }
    ~TempFolder() {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// A driver file: a jump over the header, the signature, the description
// padded with NULs to 40 bytes, and a little code.
inline std::string DriverBytes(const std::string& description) {
    std::string bytes("\xEB\x32\x90", 3);
    bytes += "TOVREN";
    bytes += std::string("\x01\x00\x00", 3);
    std::string field = description.substr(0, 40);
    field.resize(40, '\0');
    bytes += field;
    bytes += std::string("\xB8\x00\x4C\xCD\x21", 5);
    return bytes;
}

// The whole screen as cells.
inline std::vector<uint8_t> Screen() {
    std::vector<uint8_t> cells(ScreenCells * CellBytes);
    ReadRect(1, 1, ScreenColumns, ScreenRows, cells.data());
    return cells;
}

inline uint8_t CharAt(int column, int row) {
    uint8_t cell[2];
    ReadRect(column, row, column, row, cell);
    return cell[0];
}

inline uint8_t AttributeAt(int column, int row) {
    uint8_t cell[2];
    ReadRect(column, row, column, row, cell);
    return cell[1];
}

// The characters of columns from..to of a row.
inline std::string Text(int row, int from = 1, int to = ScreenColumns) {
    std::string text;
    for (int column = from; column <= to; ++column) text += static_cast<char>(CharAt(column, row));
    return text;
}

// True when every cell of columns from..to of a row has `attribute`.
inline bool RowHasAttribute(int row, int from, int to, uint8_t attribute) {
    for (int column = from; column <= to; ++column) {
        if (AttributeAt(column, row) != attribute) return false;
    }
    return true;
}

inline bool SameState(const TextState& a, const TextState& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom &&
           a.attribute == b.attribute && a.cursorColumn == b.cursorColumn &&
           a.cursorRow == b.cursorRow;
}

inline TextState CurrentState() {
    TextState state;
    ReadTextState(&state);
    return state;
}

// The byte offsets at which the keys of a script begin (an extended key is
// a 0 byte and its scan code).  HostOnKeyWait observes every byte; a test
// that looks once per key keeps the looks at these offsets.
inline std::vector<size_t> KeyStarts(const std::string& script) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < script.size(); i += script[i] == 0 ? 2 : 1) starts.push_back(i);
    return starts;
}

// Counts key-byte waits and tells which of them begin a key.
struct KeyWaits {
    std::vector<size_t> starts;
    size_t length = 0;
    size_t bytes = 0;
    void Script(const std::string& script) {
        starts = KeyStarts(script);
        length = script.size();
        bytes = 0;
        HostScriptKeys(script);
    }
    // Call once per observed wait: true when this wait begins a key (waits
    // past the script's end count as keys too: they deliver Esc).
    bool Next() {
        size_t at = bytes++;
        if (at >= length) return true;
        return std::find(starts.begin(), starts.end(), at) != starts.end();
    }
};

// The program's end, caught: EndProgram and a terminate answer come back
// here through longjmp with the status.
extern jmp_buf endJump;
extern int endStatus;
void CatchEnd(int status);

// Runs `body`; the status the program ended with, or -1 when it returned.
template <typename Body>
int RunUntilEnd(Body body) {
    HostOnEnd(CatchEnd);
    if (setjmp(endJump) == 0) {
        body();
        HostOnEnd(nullptr);
        return -1;
    }
    HostOnEnd(nullptr);
    return endStatus;
}

}  // namespace testsupport

#endif
