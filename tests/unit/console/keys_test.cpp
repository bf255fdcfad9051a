// Key bytes as DOS function 07h gives them: the curses key mapping, the
// escape-sequence decoder and the scripted source.
#include <curses.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/host/keys.h"
#include "platform/host/testing.h"

namespace {

// Follows a key along the ways it becomes bytes: DosKeyBytes turns a curses key code or a typed
// character into DOS bytes, DecodeEscapeSequence turns a terminal sequence into a curses key, and
// ReadKeyByte hands out scripted bytes. BytesOf returns just as many bytes as DosKeyBytes reports,
// so one comparison checks count and values together. The ReadKeyByte tests share the host console
// and therefore begin by resetting it.
std::vector<int> BytesOf(bool isKeyCode, int value) {
    uint8_t bytes[2] = {0xEE, 0xEE};
    int count = DosKeyBytes(isKeyCode, value, bytes);
    return std::vector<int>(bytes, bytes + count);
}

TEST(DosKeyBytes, CursesKeyCodes) {
    struct Case {
        int key;
        std::vector<int> bytes;
    };
    // Extended keys give two bytes, 0 and then the scan code. F1 to F10 run on from 59, so F5 is
    // 59 + 4 = 63, but F11 and F12 jump to 133 and 134. A key without a DOS code gives no bytes.
    const Case cases[] = {
        {KEY_UP, {0, 72}},      {KEY_DOWN, {0, 80}},    {KEY_LEFT, {0, 75}},   {KEY_RIGHT, {0, 77}},
        {KEY_HOME, {0, 71}},    {KEY_END, {0, 79}},     {KEY_PPAGE, {0, 73}},  {KEY_NPAGE, {0, 81}},
        {KEY_IC, {0, 82}},      {KEY_DC, {0, 83}},      {KEY_F(1), {0, 59}},   {KEY_F(5), {0, 63}},
        {KEY_F(10), {0, 68}},   {KEY_F(11), {0, 133}},  {KEY_F(12), {0, 134}}, {KEY_ENTER, {13}},
        {KEY_BACKSPACE, {8}},   {KEY_MOUSE, {}},        {KEY_RESIZE, {}},      {KEY_F(40), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(BytesOf(true, c.key), c.bytes) << "key " << c.key;
}

TEST(DosKeyBytes, TypedCharacters) {
    struct Case {
        int character;
        std::vector<int> bytes;
    };
    // Delete (127) arrives as backspace, and a typed NUL as the pair 0, 3, since a lone 0 would
    // announce an extended key. Characters beyond ASCII become their code page 437 byte, or
    // nothing if they have none.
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
    // A sequence must match as a whole: a missing escape, a missing end or a surplus byte gives 0.
    // The modifier in "1;5A" is ignored, so it is still the up key.
    const Case cases[] = {
        {"\x1b[A", KEY_UP},       {"\x1b[B", KEY_DOWN},     {"\x1b[C", KEY_RIGHT},   {"\x1b[D", KEY_LEFT},
        {"\x1bOA", KEY_UP},       {"\x1bOD", KEY_LEFT},     {"\x1b[H", KEY_HOME},    {"\x1b[F", KEY_END},
        {"\x1b[1~", KEY_HOME},    {"\x1b[2~", KEY_IC},      {"\x1b[3~", KEY_DC},     {"\x1b[4~", KEY_END},
        {"\x1b[5~", KEY_PPAGE},   {"\x1b[6~", KEY_NPAGE},   {"\x1bOP", KEY_F(1)},    {"\x1bOS", KEY_F(4)},
        {"\x1b[15~", KEY_F(5)},   {"\x1b[21~", KEY_F(10)},  {"\x1b[23~", KEY_F(11)}, {"\x1b[24~", KEY_F(12)},
        {"\x1b[[A", KEY_F(1)},    {"\x1b[1;5A", KEY_UP},    {"\x1b[99~", 0},         {"\x1b[2A", 0},
        {"\x1b[", 0},             {"\x1bx", 0},             {"[A", 0},               {"\x1b[A~", 0},
    };
    for (const Case& c : cases) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
        // The message leaves out the first byte, so that no escape character reaches the terminal
        // of whoever runs the test.
        EXPECT_EQ(DecodeEscapeSequence(bytes, c.bytes.size()), c.key) << c.bytes.substr(1);
    }
}

TEST(ReadKeyByte, DeliversTheScriptThenEscapeForEver) {
    HostResetConsole();
    // The length is given because the script begins with a NUL, which would end a C string at
    // once.
    HostScriptKeys(std::string("\0H\r", 3));
    const int expected[] = {0, 72, 13, 27, 27, 27};
    for (int byte : expected) EXPECT_EQ(ReadKeyByte(), byte);
}

TEST(ReadKeyByte, ANewScriptReplacesTheOldAndAResetEmptiesIt) {
    HostResetConsole();
    const uint8_t first[] = {'a', 'b', 'c'};
    HostScriptKeys(first, sizeof first);
    EXPECT_EQ(ReadKeyByte(), 'a');
    // The unread 'b' and 'c' are dropped, not queued ahead of the new script.
    HostScriptKeys("xy");
    EXPECT_EQ(ReadKeyByte(), 'x');
    EXPECT_EQ(ReadKeyByte(), 'y');
    EXPECT_EQ(ReadKeyByte(), 27);
    HostScriptKeys("q");
    HostResetConsole();
    EXPECT_EQ(ReadKeyByte(), 27);
}

struct Watch {
    int calls = 0;
    std::vector<uint8_t> seen;  // the character under the cursor each time
};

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
    EXPECT_EQ(ReadKeyByte(), 0);
    MoveCursor(2, 1);
    EXPECT_EQ(ReadKeyByte(), 80);
    EXPECT_EQ(watch.calls, 2);
    // The observer runs for both bytes of the extended key, with the cursor first on the 'A' and
    // then on the blank beside it.
    EXPECT_EQ(watch.seen, (std::vector<uint8_t>{'A', ' '}));
    HostOnKeyWait(nullptr, nullptr);
    ReadKeyByte();
    EXPECT_EQ(watch.calls, 2);
    HostResetConsole();
}

}  // namespace
