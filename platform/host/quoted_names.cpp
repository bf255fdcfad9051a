// Names in messages, quoted where they hold what is no printable
// character of the user's character type.
#include "platform/host/quoted_names.h"

#include <locale.h>
#include <stdint.h>
#include <string.h>
#include <wchar.h>
#include <wctype.h>

namespace {

bool PlainAscii(uint8_t byte) { return byte >= 0x20 && byte < 0x7F; }

// The user's character type, as the environment names it, for one
// message: taken up around the walk and let go after it.  Where the
// environment names a locale the system does not have, the C locale
// stands in (as setlocale would have it), in which only ASCII prints.
class UserCharacterType {
public:
    UserCharacterType() {
        own_ = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
        if (own_ == static_cast<locale_t>(0)) own_ = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
        if (own_ != static_cast<locale_t>(0)) before_ = uselocale(own_);
        memset(&state_, 0, sizeof state_);
    }
    ~UserCharacterType() {
        if (own_ == static_cast<locale_t>(0)) return;
        uselocale(before_);
        freelocale(own_);
    }
    UserCharacterType(const UserCharacterType&) = delete;
    UserCharacterType& operator=(const UserCharacterType&) = delete;

    // The length of the printable character at `at` (of `left` bytes), or
    // 0 when the byte there starts none: a control, an invalid or cut-off
    // sequence, a character that does not print.
    size_t Printable(const char* at, size_t left) {
        if (PlainAscii(static_cast<uint8_t>(*at))) return 1;
        if (own_ == static_cast<locale_t>(0)) return 0;
        wchar_t character;
        size_t length = mbrtowc(&character, at, left, &state_);
        if (length == 0 || length == static_cast<size_t>(-1) || length == static_cast<size_t>(-2) ||
            !iswprint(static_cast<wint_t>(character))) {
            memset(&state_, 0, sizeof state_);
            return 0;
        }
        return length;
    }

private:
    locale_t own_ = static_cast<locale_t>(0);
    locale_t before_ = static_cast<locale_t>(0);
    mbstate_t state_;
};

bool AllPlainAscii(const char* name) {
    for (const char* at = name; *at; ++at) {
        if (!PlainAscii(static_cast<uint8_t>(*at))) return false;
    }
    return true;
}

bool Plain(const char* name, UserCharacterType* type) {
    size_t left = strlen(name);
    for (const char* at = name; *at;) {
        size_t length = type->Printable(at, left);
        if (length == 0) return false;
        at += length;
        left -= length;
    }
    return true;
}

// A byte inside $'...': the shell's own escape for it, else three octal
// digits.
void AppendEscape(HostText* text, uint8_t byte) {
    static const char letters[] = "abtnvfr";  // 7 to 13
    text->Append('\\');
    if (byte >= 7 && byte <= 13) {
        text->Append(letters[byte - 7]);
        return;
    }
    char digits[3] = {static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
                      static_cast<char>('0' + (byte & 7))};
    text->Append(digits, sizeof digits);
}

// Printable runs in '...' (a ' there as '\''), every other byte in $'...',
// the pieces back to back: the shell reads the name back from it.  It
// always opens with a quote, as the system's tools write it ('' before a
// name that starts with a control).
void AppendQuoted(HostText* text, const char* name, UserCharacterType* type) {
    enum { InQuotes, InEscapes } mode = InQuotes;
    text->Append('\'');
    size_t left = strlen(name);
    for (const char* at = name; *at;) {
        size_t length = type->Printable(at, left);
        if (length > 0) {
            if (mode == InEscapes) text->Append("''");
            mode = InQuotes;
            if (*at == '\'') text->Append("'\\''");
            else text->Append(at, length);
        } else {
            if (mode == InQuotes) text->Append("'$'");
            mode = InEscapes;
            AppendEscape(text, static_cast<uint8_t>(*at));
            length = 1;
        }
        at += length;
        left -= length;
    }
    text->Append('\'');
}

}  // namespace

bool HostNameIsPlain(const char* name) {
    if (AllPlainAscii(name)) return true;
    UserCharacterType type;
    return Plain(name, &type);
}

void HostAppendName(HostText* text, const char* name, char quote) {
    if (!AllPlainAscii(name)) {
        UserCharacterType type;
        if (!Plain(name, &type)) {
            AppendQuoted(text, name, &type);
            return;
        }
    }
    if (quote != 0) text->Append(quote);
    text->Append(name);
    if (quote != 0) text->Append(quote);
}
