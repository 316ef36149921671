// Fuzz target: the console's decoder of the sysop terminal's key sequences.
//
// The first byte picks the terminal type (xterm, tmux-256color, linux), the
// second a read size of 1..16 bytes; the rest are the bytes the terminal
// sends. They are decoded twice, all at once and in reads of that size:
// where the reads end must not matter, so the same keystrokes come out, and
// once flushed the decoder waits for nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "pc/console/keys.h"
#include "pc/chips/keyboard.h"

namespace {

constexpr const char* kTerminalTypes[] = {"xterm", "tmux-256color", "linux"};

std::vector<pc::Keystroke> decode(const std::string& term, std::string_view bytes, std::size_t readSize) {
  pc::KeyDecoder decoder(term);
  std::vector<pc::Keystroke> keys;
  for (std::size_t at = 0; at < bytes.size(); at += readSize) {
    std::vector<pc::Keystroke> more = decoder.feed(bytes.substr(at, readSize));
    keys.insert(keys.end(), more.begin(), more.end());
  }
  std::vector<pc::Keystroke> rest = decoder.flush();
  keys.insert(keys.end(), rest.begin(), rest.end());
  fuzz::check(!decoder.waiting(), "a flushed decoder waits for nothing");
  return keys;
}

bool sameKeys(const std::vector<pc::Keystroke>& a, const std::vector<pc::Keystroke>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].character != b[i].character || a[i].scanCode != b[i].scanCode ||
        a[i].shiftFlags != b[i].shiftFlags)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::InputReader input(data, size);
  const std::string term = kTerminalTypes[input.byte() % std::size(kTerminalTypes)];
  const std::size_t readSize = input.byte() % 16 + 1;
  const std::string_view bytes = input.rest();

  const std::vector<pc::Keystroke> whole = decode(term, bytes, bytes.size() + 1);
  const std::vector<pc::Keystroke> pieces = decode(term, bytes, readSize);
  fuzz::check(sameKeys(whole, pieces), "the same keys whether the bytes come at once or in reads");
  return 0;
}
