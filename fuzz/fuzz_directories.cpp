// The directory routines over arbitrary strings: EnterDirectory and
// QueryCurrentDir over a small fixed folder tree (C: the start folder, the
// program's folder a drive D: of its own), and QueryProgramDir over
// arbitrary environment blocks.  Checked every time:
//
// - QueryCurrentDir writes at most 67 bytes, NUL-terminated, and answers
//   its length; the text is a mapped drive letter, ":\" and a path that
//   leads to an existing folder inside that drive's root;
// - what QueryCurrentDir answers, EnterDirectory accepts and leaves as it
//   is (the run's change back to its starting directory rests on that);
// - a refused EnterDirectory leaves the drive's current directory alone;
// - QueryProgramDir writes at most 68 bytes, NUL-terminated, answers its
//   length, and gives either the folder part of the block's program path or
//   the current directory.
#include <fuzzer/FuzzedDataProvider.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/testing.h"
#include "tests/support/host_reset.h"
#include "platform/services.h"
#include "setup/routines.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail = "") {
    fprintf(stderr, "directory invariant broken: %s [%s]\n", what, detail.c_str());
    abort();
}

std::string start;     // drive C:
std::string program;   // drive D:, the program's folder
const uint8_t Canary = 0x5A;

void MakeTree() {
    char pattern[] = "/tmp/tovren-fuzz-dirs-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    char resolved[PATH_MAX];
    if (realpath(pattern, resolved) == nullptr) abort();
    std::string base = resolved;
    start = base + "/start";
    program = base + "/program";
    const char* folders[] = {
        "start",
        "start/SOUND",
        "start/SOUND/DRIVERS",
        "start/GAMES",
        "start/lower",
        "start/Mixed.Dir",
        "start/TOOLONGNAME",
        "start/AAAAAAAA",
        "start/AAAAAAAA/BBBBBBBB",
        "start/AAAAAAAA/BBBBBBBB/CCCCCCCC",
        "start/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD",
        "start/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE",
        "start/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF",
        "start/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGGG",
        "start/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGGG/HHHHHHHH",
        "program",
        "program/SUB",
    };
    for (const char* folder : folders) mkdir((base + "/" + folder).c_str(), 0755);
    FILE* file = fopen((start + "/FILE.COM").c_str(), "w");
    if (file) fclose(file);
    symlink("/", (start + "/ESCAPE").c_str());
    symlink("SOUND", (start + "/LINK").c_str());
    atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(start).parent_path(), ignored);
    });
}

bool Within(const std::string& path, const std::string& root) {
    return path == root || path.compare(0, root.size() + 1, root + "/") == 0;
}

std::string CheckedCurrent(const std::string& after) {
    char buffer[DirectoryBufferSize];
    memset(buffer, Canary, sizeof buffer);
    int length = QueryCurrentDir(buffer);
    const void* nul = memchr(buffer, 0, 67);
    if (nul == nullptr) Fail("QueryCurrentDir wrote more than 67 bytes", after);
    for (int i = 67; i < DirectoryBufferSize; ++i)
        if (static_cast<uint8_t>(buffer[i]) != Canary) Fail("QueryCurrentDir wrote past 67 bytes", after);
    std::string text = buffer;
    if (length != static_cast<int>(text.size())) Fail("QueryCurrentDir answers a wrong length", text);
    if (text.size() < 3 || (text[0] != 'C' && text[0] != 'D') || text[1] != ':' || text[2] != '\\')
        Fail("QueryCurrentDir is no drive and root", text);
    if (text.size() > 3 && text.back() == '\\') Fail("QueryCurrentDir ends in a backslash", text);
    std::string host = HostPathOf(text.c_str());
    char resolved[PATH_MAX];
    if (host.empty() || realpath(host.c_str(), resolved) == nullptr) Fail("current directory leads nowhere", text);
    struct stat info;
    if (stat(resolved, &info) != 0 || !S_ISDIR(info.st_mode)) Fail("current directory is no folder", text);
    if (!Within(resolved, text[0] == 'C' ? start : program)) Fail("current directory outside its drive", text);
    return text;
}

void CheckProgramDir(const std::vector<uint8_t>& block) {
    char buffer[DirectoryBufferSize];
    memset(buffer, Canary, sizeof buffer);
    int length = QueryProgramDir(buffer);
    if (memchr(buffer, 0, 68) == nullptr) Fail("QueryProgramDir wrote more than 68 bytes");
    for (int i = 68; i < DirectoryBufferSize; ++i)
        if (static_cast<uint8_t>(buffer[i]) != Canary) Fail("QueryProgramDir wrote past 68 bytes");
    std::string text = buffer;
    if (length != static_cast<int>(text.size())) Fail("QueryProgramDir answers a wrong length", text);
    char current[DirectoryBufferSize];
    QueryCurrentDir(current);
    if (text == current) return;
    // Otherwise it is the folder part of a path in the block: the block
    // holds it followed by a backslash.
    std::string bytes(block.begin(), block.end());
    if (bytes.find(text + "\\") == std::string::npos)
        Fail("QueryProgramDir gives no folder of the block", text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MakeTree();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    HostResetForTests();
    HostMapDrives(start.c_str(), (program + "/SETUP").c_str());

    int steps = input.ConsumeIntegralInRange<int>(1, 8);
    for (int step = 0; step < steps && input.remaining_bytes() > 0; ++step) {
        if (input.ConsumeIntegralInRange<int>(0, 3) == 0) {
            // An environment block: arbitrary bytes, or strings, the word 1
            // and an arbitrary path.
            std::vector<uint8_t> block;
            if (input.ConsumeBool()) {
                block = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 1200));
            } else {
                std::string strings = input.ConsumeRandomLengthString(200);
                std::string path = input.ConsumeRandomLengthString(120);
                block.assign(strings.begin(), strings.end());
                const uint8_t middle[] = {0, 0, 1, 0};
                block.insert(block.end(), middle, middle + 4);
                block.insert(block.end(), path.begin(), path.end());
                block.push_back(0);
            }
            HostSetEnvironmentBlock(block.data(), block.size());
            CheckProgramDir(block);
            continue;
        }
        std::string path = input.ConsumeRandomLengthString(100);
        std::string before = CheckedCurrent("start");
        int drive = QueryDriveNumber();
        int entered = EnterDirectory(path.c_str());
        if (entered != 0 && entered != 1) Fail("EnterDirectory answers neither 0 nor 1", path);
        std::string after = CheckedCurrent(path);
        if (!entered && QueryDriveNumber() == drive && after != before)
            Fail("a refused change moved the directory", path + " -> " + after);
        // Whatever is current can be entered again and stays as it is.
        if (EnterDirectory(after.c_str()) != 1) Fail("the current directory cannot be entered again", after);
        if (CheckedCurrent(after) != after) Fail("entering the current directory moved it", after);
    }
    return 0;
}
