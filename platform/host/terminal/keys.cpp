// ReadKeyByte and its sources: scripted bytes for tests, a redirected
// standard input read byte by byte, or the terminal's bytes through the
// key decoder.
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>


#include "platform/host/startup.h"
#include "platform/host/subsystems.h"
#include "platform/host/terminal/console.h"
#include "platform/host/terminal/key_decoder.h"
#include "platform/host/terminal/keys.h"
#include "platform/host/terminal/terminal.h"
#include "platform/host/testing.h"
#include "platform/services.h"

namespace {

const uint8_t Escape = 27;

enum KeySource { SourceScript, SourceStandardInput, SourceTerminal };

KeySource source = SourceScript;
// The scripted bytes, a copy of the test's own.
uint8_t* script = nullptr;
size_t scriptLength = 0;
size_t scriptPosition = 0;
bool inputEnded = false;
int pendingScanCode = -1;
void (*keyObserver)(void*) = nullptr;
void* keyObserverContext = nullptr;

// One key from the terminal, as DOS bytes; keys DOS has no byte for are
// skipped.  A terminal that went away ends the program as a hangup would.
uint8_t ReadTerminalByte() {
    for (;;) {
        TerminalInput input = TerminalReadInput();
        if (input.kind == InputGone) {
            HostCleanUp(CleanUpUnfinishedFiles);
            HostEnd(128 + SIGHUP);
        }
        uint8_t bytes[2];
        int count = DosBytesOf(input.key, bytes);
        if (count == 0) continue;
        if (count == 2) pendingScanCode = bytes[1];
        return bytes[0];
    }
}

// DOS reads a redirected standard input byte by byte; at its end (or on an
// error) every further read gives Esc, so a run fed from a file ends.
uint8_t ReadStandardInputByte() {
    if (inputEnded) return Escape;
    uint8_t byte = 0;
    ssize_t got;
    do {
        got = read(STDIN_FILENO, &byte, 1);
    } while (got < 0 && errno == EINTR);
    if (got != 1) {
        inputEnded = true;
        return Escape;
    }
    return byte;
}

}  // namespace

void UseHostKeyboard(bool terminalPresent) {
    pendingScanCode = -1;
    inputEnded = false;
    source = (terminalPresent && isatty(STDIN_FILENO)) ? SourceTerminal : SourceStandardInput;
}

bool KeysFromTerminal() { return source == SourceTerminal; }

void ResetKeys() {
    source = SourceScript;
    free(script);
    script = nullptr;
    scriptLength = 0;
    scriptPosition = 0;
    pendingScanCode = -1;
    keyObserver = nullptr;
    keyObserverContext = nullptr;
}

void HostScriptKeys(const uint8_t* bytes, size_t count) {
    source = SourceScript;
    free(script);
    script = count > 0 ? static_cast<uint8_t*>(malloc(count)) : nullptr;
    scriptLength = script != nullptr ? count : 0;
    if (script != nullptr) memcpy(script, bytes, count);
    scriptPosition = 0;
    pendingScanCode = -1;
}

void HostOnKeyWait(void (*observer)(void* context), void* context) {
    keyObserver = observer;
    keyObserverContext = context;
}

// DOS function 07h: waits for one byte, no echo, no Ctrl-C check.  The
// screen is brought up to date first, since the user is about to look.
uint8_t ReadKeyByte() {
    HostConsoleSync();
    if (keyObserver) keyObserver(keyObserverContext);
    if (pendingScanCode >= 0) {
        uint8_t scanCode = static_cast<uint8_t>(pendingScanCode);
        pendingScanCode = -1;
        return scanCode;
    }
    switch (source) {
    case SourceScript:
        if (scriptPosition < scriptLength) return script[scriptPosition++];
        return Escape;
    case SourceStandardInput:
        return ReadStandardInputByte();
    case SourceTerminal:
        return ReadTerminalByte();
    }
    return Escape;
}
