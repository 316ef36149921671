// Fuzz target: pipe codes and @X codes in sent text.
//
// The first byte: bit 0 the caller has ANSI; bit 1 the configuration's four
// colour sequences (pipe codes 51..54, @X91..@X94) come from the input, each
// led by its length, instead of the defaults. The rest is the text (cut at
// 255 as any text). With ANSI off a translation only removes codes, so its
// result is the text with some bytes taken out: in particular it holds no
// ESC the text did not hold.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_on_machine.h"
#include "kit/core/colour_codes.h"
#include "kit/core/door_state.h"
#include "kit/core/host_files.h"
#include "pc/runtime/text.h"

namespace {

// True when every byte of part appears in whole in the same order.
bool isSubsequence(std::string_view part, std::string_view whole) {
  std::size_t at = 0;
  for (char ch : whole) {
    if (at < part.size() && part[at] == ch) ++at;
  }
  return at == part.size();
}

template <typename Translation>
void translateAndCheck(pc::Text& text, Translation translation, bool ansi) {
  const pc::Text before = text;
  translation(text);
  if (!ansi) fuzz::check(isSubsequence(text.view(), before.view()), "with ANSI off, codes are only removed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::InputReader input(data, size);
  const uint8_t control = input.byte();
  kit::DoorState& state = kit::doorState();
  state.ansiEnabled = control & 0x01;
  kit::fillDefaultColours();
  if (control & 0x02) {
    for (int n = 1; n <= 4; ++n) state.hostConfig.setColourSequence(n, input.shortPiece());
  }

  pc::Text text = input.rest();
  translateAndCheck(text, kit::translatePipeCodes, state.ansiEnabled);
  translateAndCheck(text, kit::translateAtCodes, state.ansiEnabled);
  return 0;
}
