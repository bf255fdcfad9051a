// Which host names DOS can see, and DOS's wildcard fields.
#include "platform/host/files/names.h"

#include <stdio.h>

#include <string>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A test name from a case's text: letters and digits kept, "*" and "?" as
// words, anything else as "_" or its hex code; the case's number first
// keeps names apart.
std::string Readable(size_t index, const char* text) {
    std::string name = std::to_string(index) + "_";
    // Bytes are read as unsigned because a negative char would be widened to a long run of F
    // digits by "%02X" and cut short in the buffer. The last row of NameCases, number 21, becomes
    // "21_CAFxC3x89".
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        if ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9')) {
            name += static_cast<char>(*c);
        } else if (*c == '*') {
            name += "Star";
        } else if (*c == '?') {
            name += "Any";
        } else if (*c == '.') {
            name += "_";
        } else {
            // Exactly "x", two hex digits and the terminator.
            char hex[4];
            snprintf(hex, sizeof hex, "x%02X", *c);
            name += hex;
        }
    }
    return name;
}

struct NameCase {
    const char* name;
    bool valid;
};

// The rows sit on both sides of each limit: eight characters before the dot pass and nine fail,
// three after it pass and four fail, and a dot needs text on both sides. Case plays no part in
// validity.
const NameCase NameCases[] = {
    {"A", true},
    {"SETUP.EXE", true},
    {"tovren.com", true},
    {"12345678.123", true},
    {"!#$%&'()", true},
    {"-@^_`{}~.A", true},
    {"MixedCa.Se", true},
    {"", false},
    {".", false},
    {"..", false},
    {".COM", false},
    {"A.", false},
    {"123456789", false},
    {"123456789.COM", false},
    {"A.COMX", false},
    {"A.B.C", false},
    {"MY FILE", false},
    {"A+B", false},
    {"A,B", false},
    {"A[1]", false},
    {"A\\B", false},
    {"CAF\xc3\x89", false},
};

class ShortNameTable : public ::testing::TestWithParam<NameCase> {};

TEST_P(ShortNameTable, Validity) {
    EXPECT_EQ(HostIsShortName(GetParam().name), GetParam().valid) << "\"" << GetParam().name << "\"";
}

// GoogleTest accepts only letters, digits and underscores in a parameter's name and refuses
// duplicates, so the raw text of a case cannot serve.
INSTANTIATE_TEST_SUITE_P(Names, ShortNameTable, ::testing::ValuesIn(NameCases),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                             return Readable(info.index, info.param.name);
                         });

struct MatchCase {
    const char* pattern;
    const char* name;
    bool matches;
};

// The two fields are compared apart, and "?" also matches a place the name leaves blank: "A?.COM"
// takes A.COM, but "?.COM" refuses AB.COM because the pattern has nothing in its second place. A
// lone "*" fills only the first field, so it takes README and not A.COM.
const MatchCase MatchCases[] = {
    {"*.COM", "A.COM", true},
    {"*.COM", "SB16.COM", true},
    {"*.com", "A.COM", true},
    {"*.COM", "ACOM", false},
    {"*.COM", "A.CO", false},
    {"*.COM", "A.EXE", false},
    {"*.*", "README", true},
    {"*.*", "A.B", true},
    {"*", "README", true},
    {"*", "A.COM", false},
    {"?.COM", "A.COM", true},
    {"?.COM", "AB.COM", false},
    {"A?.COM", "A.COM", true},
    {"A?.COM", "AB.COM", true},
    {"S*.C?M", "SB.COM", true},
    {"S*.C?M", "SB.CM", false},
    {"S*.C??", "SB.C", true},
    {"S*X.COM", "SOUND.COM", true},  // "*" fills its field; the X is ignored
    {"TOVREN.COM", "TOVREN.COM", true},
    {"TOVREN.COM", "TOVREN.CO", false},
    {"TOVRENXYZ.COM", "TOVRENXY.COM", true},  // beyond eight, dropped
    {"????????.???", "12345678.123", true},
};

class PatternTable : public ::testing::TestWithParam<MatchCase> {};

TEST_P(PatternTable, Matches) {
    NamePattern pattern;
    // The names in the table are all upper case, so the "*.com" row passes only if the pattern's
    // case is folded.
    HostMakePattern(GetParam().pattern, &pattern);
    EXPECT_EQ(HostPatternMatches(pattern, GetParam().name), GetParam().matches)
        << GetParam().pattern << " against " << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Wildcards, PatternTable, ::testing::ValuesIn(MatchCases),
                         [](const ::testing::TestParamInfo<MatchCase>& info) {
                             // Both parts are made with the same index, and substr cuts it and its
                             // underscore off the second. Row 0 gives "0_Star_COM" and "0_A_COM",
                             // joined as "0_Star_COM_against_A_COM".
                             return Readable(info.index, info.param.pattern) + "_against_" +
                                    Readable(info.index, info.param.name).substr(
                                        std::to_string(info.index).size() + 1);
                         });

TEST(ShortNames, UpperAndSame) {
    // Room for eight characters, the dot, three more and the terminator.
    char upper[13];
    HostUpperName("tovren.com", upper);
    EXPECT_STREQ(upper, "TOVREN.COM");
    EXPECT_TRUE(HostSameName("Sb16.Com", "SB16.COM"));
    // Tried both ways round, since a comparison that stops at the end of one argument would be
    // wrong in only one of the orders.
    EXPECT_FALSE(HostSameName("SB16.COM", "SB16.CO"));
    EXPECT_FALSE(HostSameName("SB16.CO", "SB16.COM"));
}

// ------------------------------------------------------------ name maps

std::string Seen(const NameMap* map, const char* name) {
    const NameMapEntry* entry = HostNameMapFind(map, name);
    // A null pointer must not reach std::string, so a failed lookup becomes a text that a failure
    // message can print.
    return entry ? entry->host : "<none>";
}

// The entries DOS sees, in the map's order.
std::vector<std::string> Listing(const NameMap* map) {
    std::vector<std::string> names;
    for (int i = 0; i < map->count; ++i) {
        // An entry with either flag clear is passed over, which leaves out gus.com behind GUS.COM
        // and names too long for DOS.
        if (map->entries[i].live && map->entries[i].seen) names.push_back(map->entries[i].host);
    }
    return names;
}

TEST(NameMap, LooksUpInAnyCaseAndPrefersTheUpperCaseSpelling) {
    NameMap* map = HostNewNameMap();
    ASSERT_NE(map, nullptr);
    // The order of adding stands for the directory's order. GUS.COM comes before its twin and
    // MIXED.COM after another spelling, so the upper-case one has to win both when it is first and
    // when it is late.
    for (const char* name : {"sb16.com", "Readme.Txt", "long file name.com", "GUS.COM", "gus.com",
                             "Mixed.Com", "MIXED.COM", "mixed.com", "toolongname.com"})
        ASSERT_TRUE(HostNameMapAdd(map, name, 8));
    EXPECT_EQ(Seen(map, "SB16.COM"), "sb16.com");
    EXPECT_EQ(Seen(map, "readme.txt"), "Readme.Txt");
    EXPECT_EQ(Seen(map, "gus.com"), "GUS.COM");
    EXPECT_EQ(Seen(map, "mixed.COM"), "MIXED.COM");
    EXPECT_EQ(Seen(map, "toolongname.com"), "<none>");
    EXPECT_EQ(Seen(map, "NONE.COM"), "<none>");
    EXPECT_EQ(Listing(map), (std::vector<std::string>{"sb16.com", "Readme.Txt", "GUS.COM", "MIXED.COM"}));

    // Removing what DOS sees lets the next spelling take its place: the
    // first in the directory's order, or the upper-case one.
    HostNameMapRemove(map, "MIXED.COM");
    // No upper-case spelling is left, so the earlier of the two remaining ones is seen.
    EXPECT_EQ(Seen(map, "MIXED.COM"), "Mixed.Com");
    HostNameMapRemove(map, "Mixed.Com");
    EXPECT_EQ(Seen(map, "MIXED.COM"), "mixed.com");
    HostNameMapRemove(map, "mixed.com");
    EXPECT_EQ(Seen(map, "MIXED.COM"), "<none>");
    HostNameMapRemove(map, "gus.com");  // not the one seen: nothing changes
    EXPECT_EQ(Seen(map, "GUS.COM"), "GUS.COM");
    HostNameMapRemove(map, "nothere.com");
    ASSERT_TRUE(HostNameMapAdd(map, "new.com", 8));
    EXPECT_EQ(Seen(map, "NEW.COM"), "new.com");
    // A new name goes in at the end, with the type it was added with.
    EXPECT_EQ(map->entries[map->count - 1].type, 8);
    HostReleaseNameMap(map);
}

TEST(NameMap, ManyNamesStayInStep) {
    NameMap* map = HostNewNameMap();
    ASSERT_NE(map, nullptr);
    char name[13];
    for (int i = 0; i < 20000; ++i) {
        // Odd numbers go in lower case and even ones in upper case, while the lookups below ask in
        // upper case for both.
        snprintf(name, sizeof name, i % 2 ? "f%05d.com" : "F%05d.COM", i);
        ASSERT_TRUE(HostNameMapAdd(map, name, 8));
    }
    for (int i = 0; i < 20000; i += 3) {
        // Removal goes by the exact host spelling, so the name has to be built just as it was when
        // added.
        snprintf(name, sizeof name, i % 2 ? "f%05d.com" : "F%05d.COM", i);
        HostNameMapRemove(map, name);
    }
    int seen = 0;
    for (int i = 0; i < 20000; ++i) {
        snprintf(name, sizeof name, "F%05d.COM", i);
        const NameMapEntry* entry = HostNameMapFind(map, name);
        if (i % 3 == 0) {
            EXPECT_EQ(entry, nullptr) << name;
        } else if (entry != nullptr && HostSameName(entry->host, name)) {
            ++seen;
        }
    }
    // The multiples of 3 from 0 to 19998 number 19998 / 3 + 1 = 6667, which leaves 13333.
    EXPECT_EQ(seen, 20000 - 6667);
    // A new map is held once, so this makes two holds and the map outlives the first release.
    // After the second it must not be used.
    HostHoldNameMap(map);
    HostReleaseNameMap(map);
    EXPECT_EQ(Seen(map, "F00001.COM"), "f00001.com");  // still held once
    HostReleaseNameMap(map);
}

// The set of names a search has passed: every name put in is found again,
// in any order and however the blocks split, names that differ in any one
// character or field are told apart, and what it holds stays within 20
// bytes a name as it grows.
TEST(NameSet, HoldsWhatWentInAndLittleMore) {
    struct Case {
        const char* label;
        const char* format;  // of i / 100 and i % 100, or of i alone
        bool twoNumbers;
        int count;
    };
    const Case cases[] = {
        {"numbered, one stem length", "N%07d.COM", false, 200000},
        {"short stems, the extension varying", "%d.C%02d", true, 20000},
        {"no extension", "X%06d", false, 50000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        NameSet set = HostEmptyNameSet();
        EXPECT_EQ(HostNameSetBytes(set), 0u);
        char name[16];
        std::vector<std::string> names;
        for (int i = 0; i < c.count; ++i) {
            // For i = 1234 the second format gives "12.C34", so a hundred names share each stem
            // and differ only in the extension.
            if (c.twoNumbers) snprintf(name, sizeof name, c.format, i / 100, i % 100);
            else snprintf(name, sizeof name, c.format, i);
            names.push_back(name);
        }
        // Half the names go in first, so each absent name is checked while its neighbours are
        // held. For the zero-padded formats the other half then falls between names already there.
        for (size_t i = 0; i < names.size(); i += 2) ASSERT_TRUE(HostNameSetAdd(&set, names[i].c_str()));
        for (size_t i = 0; i < names.size(); ++i)
            ASSERT_EQ(HostNameSetHas(set, names[i].c_str()), i % 2 == 0) << names[i];
        for (size_t i = 1; i < names.size(); i += 2) ASSERT_TRUE(HostNameSetAdd(&set, names[i].c_str()));
        // Adding a name already held also returns true: the result tells that the name is in the
        // set, not that it is new.
        for (size_t i = 0; i < names.size(); i += 7) ASSERT_TRUE(HostNameSetAdd(&set, names[i].c_str()));  // again
        for (const std::string& held : names) ASSERT_TRUE(HostNameSetHas(set, held.c_str())) << held;
        // The limit counts distinct names, 4,000,000 bytes for 200,000 of them, so the repeated
        // adds earn no extra room.
        EXPECT_LE(HostNameSetBytes(set), names.size() * 20) << HostNameSetBytes(set) / names.size() << " a name";
        HostFreeNameSet(&set);
        EXPECT_EQ(HostNameSetBytes(set), 0u);
        EXPECT_FALSE(HostNameSetHas(set, names[0].c_str()));
    }
    // Names one character or one field apart.
    NameSet set = HostEmptyNameSet();
    ASSERT_TRUE(HostNameSetAdd(&set, "AB.C"));
    // "A.BC" and "ABC" hold the same letters in the same order as "AB.C", so the place of the dot
    // has to count.
    for (const char* other : {"A.BC", "ABC", "AB.CD", "AB", "B.C", "AB.D", "ABA.C", "~B.C"})
        EXPECT_FALSE(HostNameSetHas(set, other)) << other;
    EXPECT_TRUE(HostNameSetHas(set, "AB.C"));
    ASSERT_TRUE(HostNameSetAdd(&set, "~~~~~~~~.~~~"));  // the largest number a name makes
    EXPECT_TRUE(HostNameSetHas(set, "~~~~~~~~.~~~"));
    HostFreeNameSet(&set);
}

}  // namespace
