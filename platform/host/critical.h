// The critical-error entry's answer, where DOS would take it from AL.
#ifndef TOVREN_PLATFORM_HOST_CRITICAL_H
#define TOVREN_PLATFORM_HOST_CRITICAL_H

#include <stdint.h>

// A call through the system-call table (syscalls.h) that fails with EIO,
// ENXIO, ENOMEDIUM, ENODEV or (on writing) EROFS is a critical error: it
// raises the entry hooked on vector 24h, and is repeated on a retry answer.
// The answer of that entry, as DOS takes it from AL: 1 retry, 2 terminate;
// anything else fails the call.  The layer sets it to 3 (fail) before each
// call of the entry, which stores its answer here.
extern uint8_t hostCriticalAnswer;

#endif
