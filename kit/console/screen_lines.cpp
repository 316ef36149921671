#include "kit/console/screen_lines.h"

#include <cstdint>

#include "kit/console/status_pages.h"
#include "kit/core/door_state.h"
#include "pc/chips/cpu.h"
#include "pc/chips/video.h"
#include "pc/runtime/crt.h"

namespace kit {
namespace {

constexpr uint8_t kVideoBios = 0x10;
constexpr uint8_t kAlternateSelect = 0x12;
constexpr uint8_t kEgaInformation = 0x10;
// Preset in CX: an adapter without the EGA services leaves it as it is.
constexpr uint16_t kUnanswered = 0xFFFF;

bool egaOrBetter() {
  pc::Registers regs;
  regs.setAh(kAlternateSelect);
  regs.setBl(kEgaInformation);
  regs.cx = kUnanswered;
  pc::cpu().interrupt(kVideoBios, regs);
  return regs.cx != kUnanswered;
}

}  // namespace

void toggleScreenLines() {
  DoorState& state = doorState();
  pc::Crt& crt = pc::crt();
  const uint8_t attribute = crt.textAttr;
  if (egaOrBetter() && !state.tallScreen) {
    crt.textMode(pc::kModeColour80 | pc::kFont8x8);
    state.tallScreen = true;
  } else {
    crt.textMode(state.monochrome ? pc::kModeMono : pc::kModeColour80);
    state.tallScreen = false;
  }
  crt.textAttr = attribute;
  // Read only after the mode change, so that the window reaches the bottom of the new height.
  const int lastRow = crt.windowBottom();
  if (state.barVisible) {
    // The window is set here because drawBar makes room only while barVisible is false, and here
    // it is already true.
    crt.window(1, 3, crt.windowRight(), lastRow);
    showStatusPage(state.barPage);
  } else {
    crt.window(1, 1, crt.windowRight(), lastRow);
  }
}

}  // namespace kit
