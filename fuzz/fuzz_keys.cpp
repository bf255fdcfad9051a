// The key decoder over arbitrary terminal bytes, with silences where the
// input's first byte says.  Checked every time:
//
// - a byte completes at most two keys, a silence at most two (Esc Esc), and after a
//   silence nothing waits;
// - every key has at most two DOS bytes, and an extended key's first is 0;
// - what waits stays within the decoder's buffer;
// - a lone Esc after a silence is Esc, and a Down sent after a silence is
//   Down, whatever came before (nothing earlier disturbs what follows).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "platform/host/terminal/key_decoder.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    fprintf(stderr, "key decoder invariant broken: %s\n", what);
    abort();
}

void CheckKeys(const DecodedKey* keys, int count, int most) {
    if (count < 0 || count > most) Fail("too many keys at once");
    for (int i = 0; i < count; ++i) {
        uint8_t bytes[2] = {0xEE, 0xEE};
        int n = DosBytesOf(keys[i], bytes);
        if (n < 0 || n > 2) Fail("a key has more than two DOS bytes");
        if (n == 2 && bytes[0] != 0) Fail("an extended key does not start with 0");
    }
}

void Silence(KeyDecoder* decoder) {
    DecodedKey keys[2];
    CheckKeys(keys, KeyDecoderSilence(decoder, keys), 2);
    if (KeyDecoderWaiting(decoder)) Fail("bytes wait after a silence");
}

// The terminal strings of "ansi", which clash with the common forms.
TerminalKeyString Strings[2];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    SetTerminalKeyString(&Strings[0], "\x1b[M", TermKeyF(1));
    SetTerminalKeyString(&Strings[1], "\x1b[L", TermKeyInsert);
    KeyDecoder decoder;
    KeyDecoderStart(&decoder, (data[0] & 0x80) == 0, (data[0] & 0x40) ? Strings : nullptr,
                    (data[0] & 0x40) ? 2 : 0);
    unsigned every = (data[0] & 0x0F) + 2;
    DecodedKey keys[2];
    for (size_t i = 1; i < size; ++i) {
        CheckKeys(keys, KeyDecoderFeed(&decoder, data[i], keys), 2);
        if (decoder.length > sizeof decoder.pending) Fail("the buffer overflowed");
        if (i % every == 0) Silence(&decoder);
    }
    Silence(&decoder);
    // After a silence: Down, then a lone Esc.
    const uint8_t down[] = {27, '[', 'B'};
    int got = 0;
    for (uint8_t byte : down) got += KeyDecoderFeed(&decoder, byte, keys);
    uint8_t bytes[2];
    if (got != 1 || DosBytesOf(keys[0], bytes) != 2 || bytes[1] != 80) Fail("Down after a silence");
    if (KeyDecoderFeed(&decoder, 27, keys) != 0) Fail("Esc decided before the silence");
    if (KeyDecoderSilence(&decoder, keys) != 1 || DosBytesOf(keys[0], bytes) != 1 || bytes[0] != 27)
        Fail("a lone Esc");
    return 0;
}
