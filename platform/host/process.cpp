// The program's start and end on the host, and its standard output.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/host/files/drives.h"
#include "platform/host/files/handles.h"
#include "platform/host/reasons.h"
#include "platform/host/startup.h"
#include "platform/host/syscalls.h"
#include "platform/host/terminal/console.h"
#include "platform/host/testing.h"
#include "platform/host/write_all.h"
#include "platform/services.h"

namespace {

void (*endHook)(int status) = nullptr;
void (*stdOutSink)(const char* text, void* context) = nullptr;
void* stdOutContext = nullptr;

}  // namespace

// The start folder is the current one however long its path; `programPath`
// is the program file as its caller found it.
HostMapResult HostStart(const char* programPath) { return HostStartIn(".", programPath); }

// The same for a run told which folder to work on: that folder is drive
// C: as well as the program's folder, and the current folder is not opened.
HostMapResult HostStartIn(const char* startFolder, const char* programPath) {
    if (!HostMapDrives(startFolder, programPath)) return HostMapFailure();
    HostConsoleOpen();
    return HostMapped;
}

void HostOnEnd(void (*hook)(int status)) { endHook = hook; }

void HostCaptureStdOutTo(void (*sink)(const char* text, void* context), void* context) {
    stdOutSink = sink;
    stdOutContext = context;
}

// The console is brought up to date first, so that the UI has been left
// when the text lands.  Lines end in a plain LF: on the host, shells and
// files expect that rather than DOS's CR LF.  A message that cannot be
// written is said on standard error, with why.
void WriteStdOut(const char* text) {
    HostConsoleSync();
    if (stdOutSink) {
        stdOutSink(text, stdOutContext);
        return;
    }
    size_t length = 0;
    while (text[length]) ++length;
    if (HostWriteAll(SysWriteQuiet, STDOUT_FILENO, text, length) < length)
        HostTellFailure("standard output", HostErrorText(errno != 0 ? errno : ENOSPC));
}

void HostEnd(int status) {
    fflush(stdout);
    HostCloseAllFiles();
    HostConsoleClose();
    if (endHook) {
        endHook(status);
        // The hook must not return; if it does, the end goes on for real.
    }
    exit(status);
}

void EndProgram(int status) { HostEnd(status); }
