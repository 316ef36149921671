// Fuzz target: the reader of DOOR32.SYS and the write-back into it (fuzz_drop_file.h).
#include "fuzz_drop_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::checkDropFileReader(data, size, kit::bridge::readDoor32Sys);
  return 0;
}
