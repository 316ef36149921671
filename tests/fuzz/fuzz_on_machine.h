// Included, once, by a fuzz target that runs on the kit's machine:
// libFuzzer's initialisation hook starts the machine (fuzz_support.h)
// before the first input.
#pragma once

#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::startMachine();
  return 0;
}
