// Fuzz target: the UTF-8 line's reading of a caller's bytes, and its
// translation of the door's output.
//
// The first byte picks a read size of 1..16 bytes; the rest is what the
// caller sends, and also what the door writes. The caller's bytes are read
// twice, all at once and in reads of that size: where the reads end must
// not matter, and a read never gives more than one byte beyond what it
// was given. The door's bytes go out through the translation, which must
// not fail whatever they hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "pc/console/utf8_line.h"

namespace {

std::string readAll(std::string_view bytes, std::size_t readSize) {
  pc::Utf8Input input;
  std::string cp437;
  for (std::size_t at = 0; at < bytes.size(); at += readSize) {
    std::string_view piece = bytes.substr(at, readSize);
    const std::size_t before = cp437.size();
    input.translate(reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), cp437);
    fuzz::check(cp437.size() - before <= piece.size() + 1, "a read gives at most one byte more than it got");
  }
  return cp437;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t readSize = data[0] % 16 + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  fuzz::check(readAll(bytes, bytes.empty() ? 1 : bytes.size()) == readAll(bytes, readSize),
              "where the reads end does not matter");
  pc::Utf8Output output;
  std::string wire;
  for (char byte : bytes) output.translate(static_cast<uint8_t>(byte), wire);
  return 0;
}
