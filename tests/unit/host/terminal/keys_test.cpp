// Key bytes as DOS function 07h gives them: the terminal key names, the
// escape-sequence decoder and the scripted source.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/host/terminal/key_decoder.h"
#include "platform/host/terminal/keys.h"
#include "platform/host/testing.h"
#include "platform/services.h"

namespace {

// Follows a key from what the terminal sends to the bytes a DOS program reads. DosKeyBytes turns a
// key code or a character into at most two bytes, DecodeEscapeSequence names the key of one
// complete sequence, and the KeyDecoder functions take bytes one at a time, using silence to tell
// an Esc key from the start of a sequence. The Decode helper plays the terminal reader for most of
// the decoder tests. The last tests read from a script through ReadKeyByte; that script belongs to
// the console's shared state, so they reset the console themselves.
std::vector<int> BytesOf(bool isKeyCode, int value) {
    uint8_t bytes[2] = {0xEE, 0xEE};
    int count = DosKeyBytes(isKeyCode, value, bytes);
    return std::vector<int>(bytes, bytes + count);
}

TEST(DosKeyBytes, TerminalKeyNames) {
    struct Case {
        int key;
        std::vector<int> bytes;
    };
    // Keys without a character give 0 and then a scan code: Up is 0, 72. F1 to F10 run from 59 to
    // 68, but F11 and F12 jump to 133 and 134, so they can't be reckoned from F1. Codes with no
    // DOS key give no bytes at all.
    const Case cases[] = {
        {TermKeyUp, {0, 72}},      {TermKeyDown, {0, 80}},    {TermKeyLeft, {0, 75}},   {TermKeyRight, {0, 77}},
        {TermKeyHome, {0, 71}},    {TermKeyEnd, {0, 79}},     {TermKeyPageUp, {0, 73}},  {TermKeyPageDown, {0, 81}},
        {TermKeyInsert, {0, 82}},      {TermKeyDelete, {0, 83}},      {TermKeyF(1), {0, 59}},   {TermKeyF(5), {0, 63}},
        {TermKeyF(10), {0, 68}},   {TermKeyF(11), {0, 133}},  {TermKeyF(12), {0, 134}}, {TermKeyEnter, {13}},
        {TermKeyBackspace, {8}},   {TermKeyNone, {}},       {TermKeyLast + 1, {}},      {TermKeyF(40), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(BytesOf(true, c.key), c.bytes) << "key " << c.key;
}

TEST(DosKeyBytes, TypedCharacters) {
    struct Case {
        int character;
        std::vector<int> bytes;
    };
    // A typed NUL becomes 0, 3, because a lone 0 would announce a second byte. DEL (127) becomes
    // Backspace (8). Characters beyond ASCII go through code page 437 and are dropped if it lacks
    // them. A line feed stays 10 here; it is the KeyDecoder that makes it Enter, 13.
    const Case cases[] = {
        {'a', {97}},   {'R', {82}},   {27, {27}},      {'\r', {13}},  {'\n', {10}},
        {127, {8}},    {8, {8}},      {3, {3}},         {0, {0, 3}},   {' ', {32}},
        {0x00E9, {0x82}},  // é
        {0x00C7, {0x80}},  // Ç
        {0x2550, {0xCD}},  // ═
        {0x20AC, {}},      // €: no such byte
    };
    for (const Case& c : cases) EXPECT_EQ(BytesOf(false, c.character), c.bytes) << c.character;
}

TEST(DecodeEscapeSequence, CommonTerminalSequences) {
    struct Case {
        std::string bytes;
        int key;
    };
    // A result of 0 means no key. The bytes must be exactly one sequence: a missing Esc, a missing
    // end or a byte too many gives 0. A modifier is ignored, so Ctrl+Up (1;5A) is still Up here,
    // whereas the KeyDecoder gives nothing for it.
    const Case cases[] = {
        {"\x1b[A", TermKeyUp},       {"\x1b[B", TermKeyDown},     {"\x1b[C", TermKeyRight},   {"\x1b[D", TermKeyLeft},
        {"\x1bOA", TermKeyUp},       {"\x1bOD", TermKeyLeft},     {"\x1b[H", TermKeyHome},    {"\x1b[F", TermKeyEnd},
        {"\x1b[1~", TermKeyHome},    {"\x1b[2~", TermKeyInsert},      {"\x1b[3~", TermKeyDelete},     {"\x1b[4~", TermKeyEnd},
        {"\x1b[5~", TermKeyPageUp},   {"\x1b[6~", TermKeyPageDown},   {"\x1bOP", TermKeyF(1)},    {"\x1bOS", TermKeyF(4)},
        {"\x1b[15~", TermKeyF(5)},   {"\x1b[21~", TermKeyF(10)},  {"\x1b[23~", TermKeyF(11)}, {"\x1b[24~", TermKeyF(12)},
        {"\x1b[[A", TermKeyF(1)},    {"\x1b[1;5A", TermKeyUp},    {"\x1b[99~", 0},         {"\x1b[2A", 0},
        {"\x1b[", 0},             {"\x1bx", 0},             {"[A", 0},               {"\x1b[A~", 0},
    };
    for (const Case& c : cases) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
        // The message leaves out the first byte, so that no Esc reaches the terminal when a case
        // fails. A case must have at least one byte, since substr(1) throws on an empty string.
        EXPECT_EQ(DecodeEscapeSequence(bytes, c.bytes.size()), c.key) << c.bytes.substr(1);
    }
}

// The decoder as the terminal reader drives it: bytes arrive in chunks, the
// first byte of a chunk `gap` milliseconds after the last one; a gap of the
// decoder's wait or more is silence first.  The DOS bytes of every key.
struct Chunk {
    int gap;
    std::string bytes;
};

// Returns the DOS bytes of all keys in one list, so an expected {0, 80} is one Down key, not two
// keys. Without strings of the terminal's own, only the common sequences are known.
std::vector<int> Decode(const std::vector<Chunk>& chunks, bool utf8 = true,
                        const TerminalKeyString* strings = nullptr, size_t stringCount = 0) {
    KeyDecoder decoder;
    KeyDecoderStart(&decoder, utf8, strings, stringCount);
    std::vector<int> out;
    // A key that DOS does not have adds nothing, so an empty result covers both no key and a key
    // without DOS bytes.
    auto take = [&out](const DecodedKey* keys, int count) {
        for (int i = 0; i < count; ++i) {
            uint8_t bytes[2];
            int n = DosBytesOf(keys[i], bytes);
            out.insert(out.end(), bytes, bytes + n);
        }
    };
    // One call can give two keys: after Esc Esc nothing has been given out yet, as an arrow may
    // still follow, so the silence has to yield both.
    DecodedKey keys[2];
    for (const Chunk& chunk : chunks) {
        for (size_t i = 0; i < chunk.bytes.size(); ++i) {
            int gap = i == 0 ? chunk.gap : 0;
            // Silence is reported before the new byte, because it ends what came earlier. The wait
            // is asked for each time since it depends on what is pending: 200 ms ends a lone Esc
            // but not a paste.
            if (KeyDecoderWaiting(&decoder) && gap >= KeyDecoderWaitMilliseconds(&decoder))
                take(keys, KeyDecoderSilence(&decoder, keys));
            take(keys, KeyDecoderFeed(&decoder, static_cast<uint8_t>(chunk.bytes[i]), keys));
        }
    }
    // The end of the input counts as silence, or a lone Esc at the end would never come out. One
    // silence must settle everything that is pending.
    if (KeyDecoderWaiting(&decoder)) take(keys, KeyDecoderSilence(&decoder, keys));
    EXPECT_FALSE(KeyDecoderWaiting(&decoder));
    return out;
}

// The cases rest on the decoder's usual wait being more than 80 ms and no more than 200 ms; a
// change of that wait outside this range breaks them.
const int Slow = 80;     // a slow link: still one key
const int Silence = 200;  // a pause: what came before has ended

TEST(KeyDecoder, ByteSequencesWithTheirArrivalGaps) {
    struct Case {
        const char* what;
        // The same bytes can mean different keys by their timing: Esc and then [B after 80 ms is
        // Down (0, 80), while after 200 ms it is the three keys 27, '[' and 'B'.
        std::vector<Chunk> chunks;
        // An empty list also says that no part of the sequence leaks out as typed characters.
        std::vector<int> bytes;
    };
    // In xterm's sequences the number after the semicolon is 2 for Shift, 3 for Alt and 5 for
    // Ctrl. Shift leaves an arrow as it is, but Ctrl or Alt makes it another key on a PC, which
    // gives nothing here. Malformed UTF-8 is dropped without taking the next key along: E9h and
    // then x gives just 'x'. A good character goes on to the code page: E2 94 80 is U+2500, which
    // is C4h.
    const Case cases[] = {
        {"Down, cursor mode", {{0, "\x1b[B"}}, {0, 80}},
        {"Down, application mode", {{0, "\x1bOB"}}, {0, 80}},
        {"Ctrl+Up: another key on a PC", {{0, "\x1b[1;5A"}}, {}},
        {"Shift+Down, xterm", {{0, "\x1b[1;2B"}}, {0, 80}},
        {"Ctrl+Down, xterm", {{0, "\x1b[1;5B"}}, {}},
        {"Alt+Insert, xterm", {{0, "\x1b[2;3~"}}, {}},
        {"Home, Linux console", {{0, "\x1b[1~"}}, {0, 71}},
        {"Page Down", {{0, "\x1b[6~"}}, {0, 81}},
        {"F1, Linux console", {{0, "\x1b[[A"}}, {0, 59}},
        {"F5", {{0, "\x1b[15~"}}, {0, 63}},
        {"F12", {{0, "\x1b[24~"}}, {0, 134}},
        {"Shift+Insert, rxvt", {{0, "\x1b[2$"}}, {0, 82}},
        {"Ctrl+Page Up, rxvt", {{0, "\x1b[5^"}}, {}},
        {"Ctrl+Shift+Home, rxvt", {{0, "\x1b[7@"}}, {}},
        {"Shift+Up, rxvt", {{0, "\x1b[a"}}, {0, 72}},
        {"Shift+Down, rxvt", {{0, "\x1b[b"}}, {0, 80}},
        {"Ctrl+Down, rxvt", {{0, "\x1bOb"}}, {}},
        {"Alt+Down, rxvt", {{0, "\x1b\x1bOB"}}, {}},
        {"Alt+Down, rxvt in cursor mode", {{0, "\x1b\x1b[B"}}, {}},
        {"Alt+Home, rxvt", {{0, "\x1b\x1b[7~"}}, {}},
        {"Alt+Insert, rxvt, then Down", {{0, "\x1b\x1b[2~\x1b[B"}}, {0, 80}},
        {"Alt+Down, rxvt, split", {{0, "\x1b\x1b"}, {Slow, "[B"}}, {}},
        {"keypad Home without NumLock, st", {{0, "\x1b[1~"}}, {0, 71}},
        {"keypad 5 without NumLock, st", {{0, "\x1b[E"}}, {0, 76}},
        {"keypad 2 with NumLock", {{0, "2"}}, {'2'}},
        {"keypad Enter, alacritty", {{0, "\n"}}, {13}},
        {"keypad Enter", {{0, "\x1bOM"}}, {13}},
        {"keypad digits", {{0, "\x1bOp\x1bOq\x1bOu\x1bOy"}}, {'0', '1', '5', '9'}},
        {"keypad operators", {{0, "\x1bOk\x1bOm\x1bOj\x1bOo\x1bOn"}}, {'+', '-', '*', '/', '.'}},
        {"Alt+x", {{0, "\x1bx"}}, {0, 45}},
        {"Alt+A", {{0, "\x1b" "A"}}, {0, 30}},
        {"Alt+1", {{0, "\x1b" "1"}}, {0, 120}},
        {"Alt+comma: no DOS key", {{0, "\x1b,"}}, {}},
        {"Alt+Enter: no DOS key", {{0, "\x1b\r"}}, {}},
        {"Alt+Up", {{0, "\x1b[1;3A"}}, {}},
        {"lone Esc", {{0, "\x1b"}}, {27}},
        {"Esc, then a pause, then a key", {{0, "\x1b"}, {Silence, "x"}}, {27, 'x'}},
        {"Esc twice", {{0, "\x1b\x1b"}}, {27, 27}},
        {"Esc three times", {{0, "\x1b\x1b\x1b"}}, {27, 27, 27}},
        {"Esc, then Alt+x", {{0, "\x1b\x1bx"}}, {27, 0, 45}},
        {"Esc, then Alt+Enter", {{0, "\x1b\x1b\r"}}, {27}},
        {"Esc, then Down at once", {{0, "\x1b"}, {Slow, "\x1b[B"}}, {}},
        {"Esc twice, then a pause, then Down", {{0, "\x1b\x1b"}, {Silence, "\x1b[B"}}, {27, 27, 0, 80}},
        {"Esc, Down", {{0, "\x1b"}, {Silence, "\x1b[B"}}, {27, 0, 80}},
        {"Down split after Esc", {{0, "\x1b"}, {Slow, "[B"}}, {0, 80}},
        {"Down split after the bracket", {{0, "\x1b["}, {Slow, "B"}}, {0, 80}},
        {"F5 in three pieces", {{0, "\x1b["}, {Slow, "15"}, {Slow, "~"}}, {0, 63}},
        {"a split too long apart", {{0, "\x1b"}, {Silence, "[B"}}, {27, '[', 'B'}},
        {"cut off by silence", {{0, "\x1b[1;"}, {Silence, "x"}}, {'x'}},
        {"cut off by Enter", {{0, "\x1b[1"}, {0, "\r"}}, {13}},
        {"unknown CSI, then a key", {{0, "\x1b[299~x"}}, {'x'}},
        {"a paste with its end marker", {{0, "\x1b[200~ab\r\x1b[B\x1b\x1b[201~x"}}, {'x'}},
        {"a paste through a pause", {{0, "\x1b[200~ab"}, {Silence, "\rc\x1b[201~"}, {0, "\r"}}, {13}},
        {"a paste whose end never comes", {{0, "\x1b[200~ab\r"}, {1000, "\x1b[B"}}, {0, 80}},
        {"an end marker alone", {{0, "\x1b[201~x"}}, {'x'}},
        {"a terminal's report", {{0, "\x1b[?1;2c\x1b[B"}}, {0, 80}},
        {"focus report", {{0, "\x1b[I"}}, {}},
        {"over-long sequence", {{0, "\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1A" "x"}}, {'x'}},
        {"CSI u Enter and Esc", {{0, "\x1b[13u\x1b[27u"}}, {13, 27}},
        {"CSI u Ctrl+a", {{0, "\x1b[97;5u"}}, {1}},
        {"CSI u Alt+a", {{0, "\x1b[97;3u"}}, {}},
        {"modifyOtherKeys Enter", {{0, "\x1b[27;2;13~"}}, {13}},
        {"Ctrl-J is Enter", {{0, "\n"}}, {13}},
        {"Enter", {{0, "\r"}}, {13}},
        {"Backspace as DEL", {{0, "\x7f"}}, {8}},
        {"UTF-8 é", {{0, "\xc3\xa9"}}, {0x82}},
        {"UTF-8 box line", {{0, "\xe2\x94\x80"}}, {0xC4}},
        {"UTF-8 split", {{0, "\xe2"}, {Slow, "\x94\x80"}}, {0xC4}},
        {"Latin-1 é, then Esc", {{0, "\xe9"}, {0, "\x1b"}}, {27}},
        {"Latin-1 é, then a letter", {{0, "\xe9x"}}, {'x'}},
        {"8-bit CSI byte, then Esc", {{0, "\x9b"}, {0, "\x1b"}}, {27}},
        {"cut-off paste, then Esc", {{0, "\xe2\x94"}, {Silence, "\x1b"}}, {27}},
        {"cut-off paste, then Down", {{0, "\xe2\x94\x1b[B"}}, {0, 80}},
        {"over-long form", {{0, "\xc0\x80" "a"}}, {'a'}},
        {"surrogate", {{0, "\xed\xa0\x80" "a"}}, {'a'}},
        {"past U+10FFFF", {{0, "\xf4\x90\x80\x80" "a"}}, {'a'}},
        {"Alt with a non-ASCII key", {{0, "\x1b\xc3\xa9"}}, {0x82}},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.chunks), c.bytes) << c.what;
}

// However long a paste is, none of its bytes is a key: only its end
// marker or a second of quiet ends it.
TEST(KeyDecoder, ALongPasteIsThrownAwayWhole) {
    // The marks that a terminal in bracketed paste mode puts around pasted text.
    const std::string start = "\x1b[200~";
    const std::string end = "\x1b[201~";
    // 65536 bytes, one more than a 16-bit count can hold; the other length is well past that.
    const std::string long64(64 * 1024, 'x');
    const std::string long200(200 * 1024, 'x');
    struct Case {
        const char* what;
        std::vector<Chunk> chunks;
        std::vector<int> bytes;
    };
    // In the first three cases no end marker comes, so the last byte still belongs to the paste
    // and must not act as a key, even when Decode's closing silence ends the paste. In the last
    // case the gap is exactly the quiet time, which is already enough, so the Enter after it
    // counts.
    const Case cases[] = {
        {"64 KiB, then Enter", {{0, start + long64 + "\r"}}, {}},
        {"200 KiB, then a line feed", {{0, start + long200 + "\n"}}, {}},
        {"200 KiB, then r", {{0, start + long200 + "r"}}, {}},
        {"200 KiB, its end marker, then r", {{0, start + long200 + "\r" + end + "r"}}, {'r'}},
        {"200 KiB, a second of quiet, then Enter", {{0, start + long200 + "r"}, {KeyPasteQuietMilliseconds, "\r"}}, {13}},
    };
    for (const Case& c : cases) {
        // (The first keys are enough to tell, and keep a failure readable.)
        std::vector<int> keys = Decode(c.chunks);
        if (keys.size() > 4) keys.resize(4);
        EXPECT_EQ(keys, c.bytes) << c.what;
    }
}

// st without application keypad mode: its own Insert string, which is no
// key in the common forms.
TEST(KeyDecoder, KeypadInsertOfTheTerminalsDescription) {
    TerminalKeyString insert = {};
    ASSERT_TRUE(SetTerminalKeyString(&insert, "\x1b[4h", TermKeyInsert));
    EXPECT_EQ(Decode({{0, "\x1b[4h"}}, true, &insert, 1), (std::vector<int>{0, 82}));
    // An Esc right before the terminal's own string makes it Alt+Insert, which gives nothing, as
    // with the common sequences.
    EXPECT_EQ(Decode({{0, "\x1b\x1b[4h"}}, true, &insert, 1), (std::vector<int>{}));
}

TEST(KeyDecoder, TheTerminalsOwnKeyStringsComeFirst) {
    // "ansi" sends Esc [ M for F1 and Esc [ L for Insert, which are no
    // keys in the common forms.
    TerminalKeyString strings[2] = {};
    ASSERT_TRUE(SetTerminalKeyString(&strings[0], "\x1b[M", TermKeyF(1)));
    ASSERT_TRUE(SetTerminalKeyString(&strings[1], "\x1bOw", TermKeyHome));
    EXPECT_EQ(Decode({{0, "\x1b[M"}}, true, strings, 2), (std::vector<int>{0, 59}));
    // Without the list the same bytes are an unknown sequence and are dropped, so the F1 above
    // came from the list.
    EXPECT_EQ(Decode({{0, "\x1b[M"}}), (std::vector<int>{}));
    EXPECT_EQ(Decode({{0, "\x1bOw"}}, true, strings, 2), (std::vector<int>{0, 71}));
    // A key that is not in the list is still found among the common forms.
    EXPECT_EQ(Decode({{0, "\x1b[B"}}, true, strings, 2), (std::vector<int>{0, 80}));
}

// The answer to a cursor position request goes through the same decoder:
// while one is expected, Esc [ row ; column R is that answer (even where the
// terminal's own Shift+F3 looks the same); keys typed around it stay keys.
TEST(KeyDecoder, TheCursorReportWhileOneIsExpected) {
    TerminalKeyString shiftF3 = {};
    // These bytes also have the shape of a report for row 1, column 2, which is the clash to be
    // settled.
    ASSERT_TRUE(SetTerminalKeyString(&shiftF3, "\x1b[1;2R", TermKeyF(15)));
    struct Case {
        const char* what;
        std::string bytes;
        int row, column;           // the report, or -1
        std::vector<int> keyBytes;  // the DOS bytes of the other keys
        bool stillExpected;
    };
    // An answer needs two numbers, a row of at least 1 and no question mark. Anything else is
    // dropped and the decoder goes on waiting. After a lone Esc the report is still recognised and
    // the Esc comes out as 27, although Esc before an arrow would be taken as Alt.
    const Case cases[] = {
        {"the answer", "\x1b[12;40R", 12, 40, {}, false},
        {"like Shift+F3", "\x1b[1;2R", 1, 2, {}, false},
        {"after a key", "x\x1b[3;1R", 3, 1, {'x'}, false},
        {"after an arrow", "\x1b[B\x1b[25;80R", 25, 80, {0, 80}, false},
        {"after a lone Esc", "\x1b\x1b[2;2R", 2, 2, {27}, false},
        {"a key after it", "\x1b[2;2R\x1b[A", 2, 2, {0, 72}, false},
        {"one number only", "\x1b[5R", -1, -1, {}, true},
        {"row 0: no answer (nor a key: Ctrl+F3)", "\x1b[0;5R", -1, -1, {}, true},
        {"a private report", "\x1b[?5;1R", -1, -1, {}, true},
    };
    for (const Case& c : cases) {
        KeyDecoder decoder;
        KeyDecoderStart(&decoder, true, &shiftF3, 1);
        KeyDecoderExpectCursorReport(&decoder, true);
        // Screen positions count from 1, so -1 can't be mistaken for a report.
        int row = -1, column = -1;
        std::vector<int> others;
        DecodedKey keys[2];
        // No silence is passed in here, so each case has to be settled by its bytes alone.
        for (char byte : c.bytes) {
            int count = KeyDecoderFeed(&decoder, static_cast<uint8_t>(byte), keys);
            for (int i = 0; i < count; ++i) {
                // A report arrives in the same array as the keys but has no DOS bytes, so it is
                // taken out before DosBytesOf. Its value is the row.
                if (keys[i].kind == DecodedCursorReport) {
                    row = keys[i].value;
                    column = keys[i].column;
                    continue;
                }
                uint8_t bytes[2];
                int n = DosBytesOf(keys[i], bytes);
                others.insert(others.end(), bytes, bytes + n);
            }
        }
        EXPECT_EQ(row, c.row) << c.what;
        EXPECT_EQ(column, c.column) << c.what;
        EXPECT_EQ(others, c.keyBytes) << c.what;
        // The answer itself ends the waiting; keys typed before it do not.
        EXPECT_EQ(KeyDecoderAwaitsCursorReport(&decoder), c.stillExpected) << c.what;
    }
    // Expected no longer, the same bytes are the terminal's key again.
    EXPECT_EQ(Decode({{0, "\x1b[1;2R"}}, true, &shiftF3, 1), (std::vector<int>{0, 86}));
}

TEST(KeyDecoder, AKeyStringTooLongToKeepIsRefused) {
    TerminalKeyString string = {};
    // This string has 16 bytes and the one accepted below has 15, which is the most that is kept.
    // A longer one is refused rather than cut short, and the length stays 0.
    EXPECT_FALSE(SetTerminalKeyString(&string, "\x1b[11;2;3;4;5;67~", TermKeyF(1)));
    EXPECT_EQ(string.length, 0);
    EXPECT_TRUE(SetTerminalKeyString(&string, "\x1b[11;2;3;4;5;6~", TermKeyF(1)));
    EXPECT_EQ(string.length, 15);
}

TEST(KeyDecoder, WithoutUtf8EveryByteIsItsOwnCharacter) {
    // E9h is é, which code page 437 has at 82h. 80h is a control character there and has no byte,
    // so it gives nothing. The literal is split because the a would otherwise be read as part of
    // the hex escape.
    EXPECT_EQ(Decode({{0, "\xe9" "a\x80"}}, false), (std::vector<int>{0x82, 'a'}));
}

TEST(ReadKeyByte, DeliversTheScriptThenEscapeForEver) {
    HostResetConsole();
    // The length is given because the script starts with a NUL, at which a string made from the
    // bare literal would end.
    HostScriptKeys(std::string("\0H\r", 3));
    // Once the script has run out, each read gives Esc (27) at once instead of waiting.
    const int expected[] = {0, 72, 13, 27, 27, 27};
    for (int byte : expected) EXPECT_EQ(ReadKeyByte(), byte);
}

TEST(ReadKeyByte, ANewScriptReplacesTheOldAndAResetEmptiesIt) {
    HostResetConsole();
    const uint8_t first[] = {'a', 'b', 'c'};
    HostScriptKeys(first, sizeof first);
    EXPECT_EQ(ReadKeyByte(), 'a');
    // The unread 'b' and 'c' of the first script are dropped, not read before the new one.
    HostScriptKeys("xy");
    EXPECT_EQ(ReadKeyByte(), 'x');
    EXPECT_EQ(ReadKeyByte(), 'y');
    EXPECT_EQ(ReadKeyByte(), 27);
    HostScriptKeys("q");
    HostResetConsole();
    EXPECT_EQ(ReadKeyByte(), 27);
}

// What the observer records. It is handed over as an untyped pointer, so it has to live until the
// observer is removed.
struct Watch {
    int calls = 0;
    std::vector<uint8_t> seen;  // the character under the cursor each time
};

// CursorColumn and CursorRow are relative to the window, while ReadRect takes screen coordinates.
// The two agree here because the window is the whole screen after the reset.
void Look(void* context) {
    Watch* watch = static_cast<Watch*>(context);
    ++watch->calls;
    uint8_t cell[2];
    ReadRect(CursorColumn(), CursorRow(), CursorColumn(), CursorRow(), cell);
    watch->seen.push_back(cell[0]);
}

TEST(ReadKeyByte, TheObserverSeesTheScreenBeforeEveryByte) {
    HostResetConsole();
    Watch watch;
    HostOnKeyWait(Look, &watch);
    HostScriptKeys(std::string("\0P", 2));
    WriteText("A");
    MoveCursor(1, 1);
    // Both bytes belong to one Down key, yet the observer runs before each of them. The cursor is
    // on the 'A' for the first and on the blank beside it for the second.
    EXPECT_EQ(ReadKeyByte(), 0);
    MoveCursor(2, 1);
    EXPECT_EQ(ReadKeyByte(), 80);
    EXPECT_EQ(watch.calls, 2);
    EXPECT_EQ(watch.seen, (std::vector<uint8_t>{'A', ' '}));
    // The observer is removed while watch still exists; a later read would otherwise call Look
    // with a dangling pointer.
    HostOnKeyWait(nullptr, nullptr);
    // The script is used up, so this read gives Esc, and the count must stay at 2.
    ReadKeyByte();
    EXPECT_EQ(watch.calls, 2);
    HostResetConsole();
}

}  // namespace
