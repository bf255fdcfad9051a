// The driver catalogue over arbitrary folder contents.  Each input becomes a
// fresh folder of a few files (valid and invalid 8.3 names in any case,
// directories under driver names, any size, headers with carriage returns,
// Ctrl-Z and NULs anywhere, and now and then a hundred-odd copies of one
// driver), which is mapped as drive C: and scanned.  Checked every time:
//
// - at most 100 entries, every record's byte 40 a NUL;
// - descriptions in the order of their unsigned bytes;
// - every name listed is an upper-case 8.3 .COM name of a regular file made
//   for this input, never TOVREN.COM, and listed once;
// - the description is what a text-mode read of that file gives (CR bytes
//   dropped, Ctrl-Z ending the data, a NUL ending the text early), and every
//   file that carries the signature is listed (when no two host names fold
//   to one DOS name and there are at most 100 such files).
#include <fuzzer/FuzzedDataProvider.h>
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/console.h"
#include "platform/host/files/drives.h"
#include "platform/host/files/handles.h"
#include "platform/host/files/names.h"
#include "platform/host/testing.h"
#include "platform/services.h"
#include "setup/flow.h"
#include "tests/support/host_reset.h"

namespace {

jmp_buf endJump;
int endStatus;
void CatchEnd(int status) {
    endStatus = status;
    longjmp(endJump, 1);
}

[[noreturn]] void Fail(const char* what, const std::string& detail = "") {
    fprintf(stderr, "catalogue invariant broken: %s %s\n", what, detail.c_str());
    abort();
}

std::string Upper(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The bytes a text-mode stream delivers from `offset`: CR dropped, Ctrl-Z
// the end, at most `count`.
std::string TextModeRead(const std::string& bytes, size_t offset, size_t count) {
    std::string out;
    for (size_t i = offset; i < bytes.size() && out.size() < count; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x0D) continue;
        if (c == 0x1A) break;
        out += static_cast<char>(c);
    }
    return out;
}

// The description the catalogue should hold for a file, or false when the
// file carries no signature.
bool ExpectedDescription(const std::string& bytes, std::string* description) {
    if (TextModeRead(bytes, 3, 6) != "TOVREN") return false;
    std::string text = TextModeRead(bytes, 12, 40);
    *description = std::string(text.c_str());
    return true;
}

const char* const FixedNames[] = {
    "A.COM",     "DRV1.COM",   "tovren.com",   "TOVREN.COM", "Mixed.Com", "LONGNAME1.COM",
    "SB16.EXE",  "GUS.COM.",   "NOEXT",        ".COM",       "A B.COM",   "DRIVER.COMX",
    "SB.CO",     "12345678.COM", "X~1.COM",    "$$$.COM",    "TOVREN.$$$", "sb.com",
};
const char* const Stems[] = {"SB", "sb", "GUS", "Adlib", "TOVREN", "PAS16", "X", "{}~!", "ABCDEFGHI", ""};
const char* const Extensions[] = {".COM", ".com", ".Com", ".EXE", "", ".", ".CO", ".COMM", ".C?M"};

std::string MakeName(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange<int>(0, 2)) {
        case 0:
            return FixedNames[input.ConsumeIntegralInRange<size_t>(0, std::size(FixedNames) - 1)];
        case 1:
            return std::string(Stems[input.ConsumeIntegralInRange<size_t>(0, std::size(Stems) - 1)]) +
                   Extensions[input.ConsumeIntegralInRange<size_t>(0, std::size(Extensions) - 1)];
        default: {
            std::string name = input.ConsumeRandomLengthString(14);
            std::string clean;
            for (char c : name)
                if (c != '/' && c != 0) clean += c;
            return clean;
        }
    }
}

std::string MakeContents(FuzzedDataProvider& input) {
    std::string bytes;
    if (input.ConsumeBool()) {
        bytes = input.ConsumeRandomLengthString(160);
    } else {
        bytes = std::string("\xEB\x32\x90", 3) + "TOVREN" + std::string("\x01\x00\x00", 3);
        bytes += input.ConsumeRandomLengthString(64);
        bytes.resize(bytes.size() + input.ConsumeIntegralInRange<size_t>(0, 8), '\x90');
    }
    // Bytes with a meaning for text-mode reads, anywhere in the header.
    int insertions = input.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < insertions; ++i) {
        const char special[] = {0x0D, 0x1A, 0x00, 0x0A};
        char c = special[input.ConsumeIntegralInRange<int>(0, 3)];
        size_t at = input.ConsumeIntegralInRange<size_t>(0, bytes.size() < 60 ? bytes.size() : 60);
        bytes.insert(bytes.begin() + static_cast<long>(at), c);
    }
    // Now and then a large file, so that the header is read from a file
    // longer than one stream buffer.
    if (input.ConsumeIntegralInRange<int>(0, 15) == 0) bytes.resize(bytes.size() + 70000, 'x');
    return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string baseFolder;
unsigned long inputNumber = 0;
DriverNameSlot names[DriverSlots];
uint8_t screen[ScreenCells * CellBytes];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/tovren-fuzz-catalogue-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    baseFolder = pattern;
    atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(baseFolder, ignored);
    });
    HostResetConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    std::string folder = baseFolder + "/" + std::to_string(++inputNumber);
    std::error_code ignored;
    std::filesystem::create_directory(folder, ignored);

    // What was made: the regular files by host name, and the directories.
    std::map<std::string, std::string> files;
    std::set<std::string> directories;
    int fileCount = input.ConsumeIntegralInRange<int>(0, 10);
    for (int i = 0; i < fileCount && input.remaining_bytes() > 0; ++i) {
        int kind = input.ConsumeIntegralInRange<int>(0, 9);
        if (kind == 9 && !files.empty()) {
            // Copies of the last file under fresh names: past the 100 slots.
            std::string bytes = files.rbegin()->second;
            int copies = input.ConsumeIntegralInRange<int>(1, 120);
            for (int k = 0; k < copies; ++k) {
                char name[13];
                snprintf(name, sizeof name, "R%03d.COM", k);
                if (files.count(name) || directories.count(name)) continue;
                WriteFile(folder + "/" + name, bytes);
                files[name] = bytes;
            }
            continue;
        }
        std::string name = MakeName(input);
        if (name.empty() || name == "." || name == ".." || files.count(name) || directories.count(name))
            continue;
        if (kind == 8) {
            if (mkdir((folder + "/" + name).c_str(), 0755) == 0) directories.insert(name);
            continue;
        }
        std::string bytes = MakeContents(input);
        WriteFile(folder + "/" + name, bytes);
        if (kind == 7) chmod((folder + "/" + name).c_str(), 0444);
        files[name] = bytes;
    }

    HostResetForTests();
    HostMapDrives(folder.c_str(), (folder + "/SETUP").c_str());
    ReadTextState(&StartupTextState);
    ScreenSave = screen;
    ReadRect(1, 1, ScreenColumns, ScreenRows, ScreenSave);

    memset(names, 0x55, sizeof names);
    char* list = nullptr;
    int16_t count = -1;
    HostOnEnd(CatchEnd);
    if (setjmp(endJump) == 0) {
        count = ScanDrivers(names, &list);
    } else {
        Fail("the scan ended the program with status", std::to_string(endStatus));
    }
    HostOnEnd(nullptr);

    // ---- what the catalogue must be
    if (list == nullptr) Fail("no SoundList handed back");
    if (count < 0 || count > DriverSlots) Fail("count out of range", std::to_string(count));

    // DOS names of the visible regular files, and whether two host names
    // fold to one DOS name.
    std::map<std::string, std::string> byDosName;
    bool folded = false;
    for (const auto& file : files) {
        if (!HostIsShortName(file.first.c_str())) continue;
        std::string dos = Upper(file.first);
        if (byDosName.count(dos)) folded = true;
        byDosName[dos] = file.second;
    }
    for (const std::string& directory : directories) {
        if (HostIsShortName(directory.c_str()) && byDosName.count(Upper(directory))) folded = true;
    }
    std::map<std::string, std::string> drivers;  // DOS name -> description
    for (const auto& file : byDosName) {
        const std::string& dos = file.first;
        if (dos.size() < 4 || dos.compare(dos.size() - 4, 4, ".COM") != 0 || dos == "TOVREN.COM") continue;
        std::string description;
        if (ExpectedDescription(file.second, &description)) drivers[dos] = description;
    }

    std::set<std::string> listed;
    for (int i = 0; i < count; ++i) {
        const char* record = list + SoundRecordSize * i;
        if (record[DescriptionLength] != 0) Fail("record byte 40 is not a NUL", std::to_string(i));
        if (memchr(names[i], 0, DriverNameSize) == nullptr) Fail("name slot without its NUL");
        std::string name = names[i];
        if (name != Upper(name) || !HostIsShortName(name.c_str())) Fail("name is no upper-case 8.3 name", name);
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".COM") != 0) Fail("not a .COM file", name);
        if (name == "TOVREN.COM") Fail("the installed driver is listed");
        if (!byDosName.count(name)) Fail("listed name names no regular file made", name);
        // Two host names folding to one DOS name are covered by their own test
        // (tests/unit/robustness/); here they only lift the oracle.
        if (!listed.insert(name).second && !folded) Fail("listed twice", name);
        if (!folded) {
            if (!drivers.count(name)) Fail("listed a file without the signature", name);
            if (drivers[name] != std::string(record)) Fail("wrong description for", name);
        }
        if (i > 0) {
            const unsigned char* a = reinterpret_cast<const unsigned char*>(list + SoundRecordSize * (i - 1));
            const unsigned char* b = reinterpret_cast<const unsigned char*>(record);
            while (*a != 0 && *a == *b) ++a, ++b;
            if (*a > *b) Fail("descriptions out of order at", std::to_string(i));
        }
    }
    if (!folded) {
        size_t wanted = drivers.size() < DriverSlots ? drivers.size() : DriverSlots;
        if (static_cast<size_t>(count) != wanted)
            Fail("count differs from the drivers present", std::to_string(count) + " of " + std::to_string(drivers.size()));
    }

    HeapRelease(list);
    if (HostHeapInUse() != 0) Fail("heap blocks left after the list was released");
    HostCloseAllFiles();
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
