// The program's own dialog for disk errors, raised from the critical-error
// entry inside the DOS call that met the error.
#ifndef TOVREN_UI_DIALOG_H
#define TOVREN_UI_DIALOG_H

#include <stdint.h>

#include "platform/services.h"

// Shows the red dialog and waits for R (retry, 1) or Esc (terminate, 2).
// Before answering 2 it puts the start-up screen and console state back,
// writes "Installation terminated!" and moves to the root directory.
extern "C" uint8_t DiskErrorDialog();

#endif
