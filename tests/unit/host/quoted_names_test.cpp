// Names in messages: as they are where every character prints in the
// user's own character type, else in the shell's escape quoting, which
// takes the place of the message's own quotes.
#include "platform/host/quoted_names.h"

#include <locale.h>
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

namespace {

// The character type the environment names is the user's; the one the
// process has set (the program's UTF-8 choice for its glyphs) plays no
// part.
class QuotedNames : public ::testing::Test {
protected:
    void SetUp() override {
        const char* before = getenv("LC_ALL");
        hadLcAll_ = before != nullptr;
        if (hadLcAll_) lcAll_ = before;
    }
    void TearDown() override {
        if (hadLcAll_) setenv("LC_ALL", lcAll_.c_str(), 1);
        else unsetenv("LC_ALL");
        setlocale(LC_CTYPE, "C");
    }

private:
    bool hadLcAll_ = false;
    std::string lcAll_;
};

TEST_F(QuotedNames, AsTheShellWouldReadThemBack) {
    struct Case {
        const char* what;
        const char* environment;  // LC_ALL
        const char* process;      // the process's own LC_CTYPE
        const char* name;
        char quote;
        const char* shown;
    };
    const Case cases[] = {
        {"a plain name", "C.UTF-8", "C", "/tmp/A.COM", 0, "/tmp/A.COM"},
        {"a plain name in its quotes", "C.UTF-8", "C", "A.COM", '"', "\"A.COM\""},
        {"a quote in a plain name", "C", "C", "it's", '\'', "'it's'"},
        {"a title and a clear", "C.UTF-8", "C", "x\x1b]2;PWNED\a\x1b[2J", 0,
         "'x'$'\\033'']2;PWNED'$'\\a\\033''[2J'"},
        {"in place of the message's quotes", "C.UTF-8", "C", "x\x1b]2;T\a", '"', "'x'$'\\033'']2;T'$'\\a'"},
        {"a forged line", "C.UTF-8", "C", "a\ntovren-setup: /etc/shadow: installed", 0,
         "'a'$'\\n''tovren-setup: /etc/shadow: installed'"},
        {"a control first", "C", "C", "\tA", '\'', "''$'\\t''A'"},
        {"the shell's letters", "C", "C", "\a\b\t\n\v\f\r", 0, "''$'\\a\\b\\t\\n\\v\\f\\r'"},
        {"DEL", "C", "C", "a\x7f", 0, "'a'$'\\177'"},
        {"a quote beside a control", "C", "C", "it's\x01", 0, "'it'\\''s'$'\\001'"},
        {"UTF-8 that prints", "C.UTF-8", "C", "caf\xc3\xa9", '\'', "'caf\xc3\xa9'"},
        {"a C1 control", "C.UTF-8", "C", "a\xc2\x9b" "2J", 0, "'a'$'\\302\\233''2J'"},
        {"invalid UTF-8", "C.UTF-8", "C", "a\xff" "b", 0, "'a'$'\\377''b'"},
        {"cut-off UTF-8", "C.UTF-8", "C", "a\xc3", 0, "'a'$'\\303'"},
        // The user's character type, not the process's.
        {"UTF-8 for a user without it", "C", "C.UTF-8", "caf\xc3\xa9", 0, "'caf'$'\\303\\251'"},
        {"a locale the system lacks", "xx_XX.UTF-8", "C.UTF-8", "caf\xc3\xa9", 0, "'caf'$'\\303\\251'"},
    };
    for (const Case& c : cases) {
        setenv("LC_ALL", c.environment, 1);
        ASSERT_NE(setlocale(LC_CTYPE, c.process), nullptr) << c.process;
        HostText shown("<");
        HostAppendName(&shown, c.name, c.quote);
        EXPECT_EQ(std::string(shown.Text()), std::string("<") + c.shown) << c.what;
        EXPECT_EQ(HostNameIsPlain(c.name), std::string(c.shown).find('$') == std::string::npos) << c.what;
    }
}

}  // namespace
