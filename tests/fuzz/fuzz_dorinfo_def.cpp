// Fuzz target: the reader of DORINFO<n>.DEF and the write-back into it
// (fuzz_drop_file.h); the node is that of DORINFO1.DEF.
#include "fuzz_drop_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::checkDropFileReader(
      data, size, [](std::string_view text, kit::bridge::BbsCall& call, kit::bridge::DropFileFault& fault) {
        return kit::bridge::readDorinfoDef(text, 1, call, fault);
      });
  return 0;
}
