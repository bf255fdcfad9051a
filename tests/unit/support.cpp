// Definitions behind tests/unit/support.h (the suite's one home for them).
#include "tests/unit/support.h"

namespace testsupport {

jmp_buf endJump;
int endStatus;

void CatchEnd(int status) {
    endStatus = status;
    longjmp(endJump, 1);
}

}  // namespace testsupport
