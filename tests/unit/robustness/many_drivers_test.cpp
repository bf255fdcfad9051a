// Folders with more drivers than the list holds.  The scan stops at its
// 100th driver and the host reads the folder only as far as it must; the
// list must still be exactly the one a read of the whole folder gives:
// the first 100 drivers in the directory's order, where two host names
// that differ only in case are one DOS name, seen under its upper-case
// spelling at that spelling's own position, else under its first.
#include <dirent.h>
#include <string.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/host/files/handles.h"
#include "platform/host/files/names.h"
#include "platform/services.h"
#include "setup/flow.h"
#include "tests/unit/support.h"

using namespace testsupport;

namespace {

struct Listed {
    std::string name;
    std::string description;
    bool operator==(const Listed& other) const { return name == other.name && description == other.description; }
};

std::string Upper(std::string name) {
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
}

// The host names of the folder in the directory's order.
std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    DIR* directory = opendir(folder.c_str());
    while (struct dirent* entry = readdir(directory)) names.push_back(entry->d_name);
    closedir(directory);
    return names;
}

// What a read of the whole folder gives, worked out from the listing and
// the files alone; `cutoff` receives the listing position of the 100th
// driver (the listing's size when there are fewer).
std::vector<Listed> WholeFolderList(const std::string& folder, const std::vector<std::string>& listing,
                                    size_t* cutoff) {
    std::map<std::string, size_t> seen;  // DOS name -> listing position of the spelling DOS sees
    for (size_t at = 0; at < listing.size(); ++at) {
        const std::string& name = listing[at];
        if (!HostIsShortName(name.c_str())) continue;
        std::string dos = Upper(name);
        auto found = seen.find(dos);
        if (found == seen.end() || name == dos) seen[dos] = at;
    }
    std::vector<Listed> list;
    *cutoff = listing.size();
    for (size_t at = 0; at < listing.size() && list.size() < DriverSlots; ++at) {
        std::string dos = Upper(listing[at]);
        auto found = seen.find(dos);
        if (found == seen.end() || found->second != at || dos == "TOVREN.COM") continue;
        if (dos.size() < 4 || dos.compare(dos.size() - 4, 4, ".COM") != 0) continue;
        std::string bytes = ReadFile(folder + "/" + listing[at]);
        if (bytes.size() < 52 || bytes.compare(3, 6, "TOVREN") != 0) continue;
        std::string description = bytes.substr(12, 40);
        description.resize(strnlen(description.c_str(), 40));
        list.push_back({dos, description});
        if (list.size() == DriverSlots) *cutoff = at;
    }
    std::sort(list.begin(), list.end(),
              [](const Listed& a, const Listed& b) { return a.description < b.description; });
    return list;
}

std::vector<Listed> Scan(const TempFolder& folder, int* readdirs) {
    HostResetForTests();
    HostMapDrives(folder.path().c_str(), (folder / "SETUP").c_str());
    uint8_t screen[ScreenCells * CellBytes];
    ReadTextState(&StartupTextState);
    ScreenSave = screen;
    ReadRect(1, 1, 80, 25, ScreenSave);
    DriverNameSlot names[DriverSlots];
    char* list = nullptr;
    int before = HostCallCount("readdir");
    int16_t count = ScanDrivers(names, &list);
    *readdirs = HostCallCount("readdir") - before;
    std::vector<Listed> listed;
    for (int i = 0; i < count; ++i) listed.push_back({names[i], list + SoundRecordSize * i});
    HeapRelease(list);
    HostCloseAllFiles();
    return listed;
}

enum Spelling { UpperCase, LowerCase, MixedCase };

std::string Spell(const std::string& upper, Spelling spelling) {
    std::string name = upper;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        bool lower = spelling == LowerCase || (spelling == MixedCase && i % 2 == 1);
        if (lower && c >= 'A' && c <= 'Z') name[i] = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

// Drivers in all three spellings, the first of every few with a second
// spelling of its name (another driver), among plain .COM programs; made
// in a shuffled order so that on any file system some second spellings
// come before their first and some after, before the 100th driver and
// after it.
void FillFolder(const TempFolder& folder, int drivers, int others, std::vector<std::string>* twins) {
    struct File {
        std::string name;
        std::string bytes;
    };
    std::vector<File> files;
    const std::string plain("\xB4\x4C\xCD\x21" + std::string(60, '\x90'), 64);
    for (int n = 0; n < drivers; ++n) {
        char upper[16];
        snprintf(upper, sizeof upper, "DRV%05d.COM", n);
        Spelling spelling = static_cast<Spelling>(n % 3);
        files.push_back({Spell(upper, spelling), DriverBytes("Driver " + std::to_string(n))});
        if (n % 5 == 0) {
            // Upper case beside lower or mixed, and lower beside mixed.
            Spelling other = spelling == UpperCase ? LowerCase : spelling == LowerCase ? UpperCase
                             : n % 2 ? UpperCase : LowerCase;
            files.push_back({Spell(upper, other), DriverBytes("Second spelling " + std::to_string(n))});
            twins->push_back(upper);
        }
    }
    for (int n = 0; n < others; ++n) {
        char upper[16];
        snprintf(upper, sizeof upper, "OTH%05d.COM", n);
        files.push_back({Spell(upper, static_cast<Spelling>(n % 3)), plain});
    }
    std::mt19937 shuffle(22);
    std::shuffle(files.begin(), files.end(), shuffle);
    for (const File& file : files) WriteFile(folder / file.name, file.bytes);
}

TEST(ManyDrivers, TheListIsTheOneTheWholeFolderGives) {
    TempFolder folder;
    std::vector<std::string> twins;
    FillFolder(folder, 250, 1500, &twins);
    std::vector<std::string> listing = Listing(folder.path());
    size_t cutoff = 0;
    std::vector<Listed> expected = WholeFolderList(folder.path(), listing, &cutoff);
    ASSERT_EQ(expected.size(), static_cast<size_t>(DriverSlots));

    // The fixture holds second spellings on both sides of the 100th driver,
    // and upper-case ones both before and after their other spelling.
    int before = 0, after = 0, upperLater = 0, upperEarlier = 0;
    for (const std::string& dos : twins) {
        std::vector<size_t> at;
        size_t upperAt = 0;
        for (size_t i = 0; i < listing.size(); ++i) {
            if (Upper(listing[i]) != dos) continue;
            at.push_back(i);
            if (listing[i] == dos) upperAt = i;
        }
        ASSERT_EQ(at.size(), 2u) << dos;
        if (at[1] < cutoff) ++before;
        if (at[0] > cutoff) ++after;
        if (listing[at[0]] != dos && upperAt == at[1]) ++upperLater;
        if (upperAt == at[0]) ++upperEarlier;
    }
    ASSERT_GT(before, 0);
    ASSERT_GT(after, 0);
    ASSERT_GT(upperLater, 0);
    ASSERT_GT(upperEarlier, 0);

    int readdirs = 0;
    EXPECT_EQ(Scan(folder, &readdirs), expected);
}

// Names of one spelling, upper, lower or mixed case: the scan stops
// reading the folder at its 100th driver (a name in another case is told
// apart from an upper-case spelling further on by a lookup, not by reading
// on), and what it lists is still the whole folder's list.
TEST(ManyDrivers, NamesOfAnyCaseAreReadOnlyUpToTheHundredthDriver) {
    for (Spelling spelling : {UpperCase, LowerCase, MixedCase}) {
        SCOPED_TRACE(spelling == UpperCase ? "upper case" : spelling == LowerCase ? "lower case" : "mixed case");
        TempFolder folder;
        for (int n = 0; n < 120; ++n) {
            char name[16];
            snprintf(name, sizeof name, "DRV%05d.COM", n);
            WriteFile(folder / Spell(name, spelling), DriverBytes("Driver " + std::to_string(n)));
        }
        for (int n = 0; n < 2000; ++n) {
            char name[16];
            snprintf(name, sizeof name, "OTH%05d.COM", n);
            WriteFile(folder / Spell(name, spelling), std::string(64, '\x90'));
        }
        std::vector<std::string> listing = Listing(folder.path());
        size_t cutoff = 0;
        std::vector<Listed> expected = WholeFolderList(folder.path(), listing, &cutoff);
        int readdirs = 0;
        EXPECT_EQ(Scan(folder, &readdirs), expected);
        // The entries up to the 100th driver and the one after it (the scan
        // asks for the next name before it sees its list full), not all the
        // 20 drivers after it.
        EXPECT_LE(static_cast<size_t>(readdirs), cutoff + 2);
        EXPECT_LT(static_cast<size_t>(readdirs), listing.size());
    }
}

}  // namespace
