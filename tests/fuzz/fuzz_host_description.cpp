// Fuzz target: the host-file tool's text descriptions.
//
// The input is a description, parsed as a drop file and as a configuration
// (it can be at most one of them). When it parses, printing the record and
// parsing the print gives back the same record byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "kit/core/host_records.h"
#include "tools/host_description.h"

namespace {

template <typename Record>
void parsePrintParse(std::string_view text) {
  // Records are large; keep them off the stack.
  static Record record;
  static Record reparsed;
  if (tools::parseDescription(text, record)) return;
  const std::string printed = tools::printDescription(record);
  fuzz::check(!tools::parseDescription(printed, reparsed), "a printed description parses");
  fuzz::check(std::memcmp(record.bytes(), reparsed.bytes(), Record::kSize) == 0,
              "a printed description gives back the record");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  parsePrintParse<kit::DropFileRecord>(text);
  parsePrintParse<kit::HostConfigRecord>(text);
  return 0;
}
