// Which host names DOS can see, and DOS's wildcard fields.
#include "platform/host/names.h"

#include <stdio.h>

#include <string>

#include <gtest/gtest.h>

namespace {

// A test name from a case's text: letters and digits kept, "*" and "?" as
// words, anything else as "_" or its hex code; the case's number first
// keeps names apart.
std::string Readable(size_t index, const char* text) {
    std::string name = std::to_string(index) + "_";
    // Read as unsigned so that bytes from 0x80 up stay positive: 0xC3 formats as "xC3", where a
    // negative char would widen to a negative int and print more digits than fit.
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
            // Room for "x", two hex digits and the terminator. A space becomes "x20", so "MY FILE"
            // at index 16 is named 16_MYx20FILE.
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

// The rows press on the edges of the 8.3 form: eight and three characters pass, nine or four fail,
// and a dot needs something on both sides. Lower case is accepted; a space, plus, comma, bracket,
// backslash or byte above 0x7F is not.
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

INSTANTIATE_TEST_SUITE_P(Names, ShortNameTable, ::testing::ValuesIn(NameCases),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                             return Readable(info.index, info.param.name);
                         });

struct MatchCase {
    const char* pattern;
    const char* name;
    bool matches;
};

// The results follow fields padded with blanks to eight and three. So A?.COM takes A.COM, as ?
// accepts the padding, while S*.C?M refuses SB.CM, whose third extension place is blank and not M.
// A bare * leaves the extension blank and misses A.COM, though *.* takes README.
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
    HostMakePattern(GetParam().pattern, &pattern);
    EXPECT_EQ(HostPatternMatches(pattern, GetParam().name), GetParam().matches)
        << GetParam().pattern << " against " << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Wildcards, PatternTable, ::testing::ValuesIn(MatchCases),
                         [](const ::testing::TestParamInfo<MatchCase>& info) {
                             // The second text loses its own index, which would only repeat the
                             // first: at index 0, "0_A_COM" is cut by 2 characters, giving
                             // 0_Star_COM_against_A_COM.
                             return Readable(info.index, info.param.pattern) + "_against_" +
                                    Readable(info.index, info.param.name).substr(
                                        std::to_string(info.index).size() + 1);
                         });

TEST(ShortNames, UpperAndSame) {
    // Eight characters, a dot, three more and the terminator make 13, enough for any short name.
    char upper[13];
    HostUpperName("tovren.com", upper);
    EXPECT_STREQ(upper, "TOVREN.COM");
    EXPECT_TRUE(HostSameName("Sb16.Com", "SB16.COM"));
    // Checked both ways round, since a comparison that stops at the end of one argument would
    // accept a mere prefix as the same name.
    EXPECT_FALSE(HostSameName("SB16.COM", "SB16.CO"));
    EXPECT_FALSE(HostSameName("SB16.CO", "SB16.COM"));
}

}  // namespace
