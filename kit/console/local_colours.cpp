/*
 * Sets the screen's current text attribute one half at a time and maps colours for monochrome. The
 * attribute byte holds blinking in bit 7, the background in bits 4 to 6 and the foreground in bits
 * 0 to 3.
 */
#include "kit/console/local_colours.h"

#include "pc/runtime/crt.h"

namespace kit {
namespace {

constexpr uint8_t kBlink = 0x80;
constexpr uint8_t kBright = 0x08;
constexpr uint8_t kForegroundBits = 0x0F;
constexpr uint8_t kBackgroundBits = 0x70;
constexpr uint8_t kGrey = 7;

}  // namespace

void setLocalForeground(uint8_t colour) {
  // For example 20 (0x14) becomes 0x84: colour 4, blinking.
  if (colour > kForegroundBits) colour = static_cast<uint8_t>((colour & kForegroundBits) | kBlink);
  uint8_t& attr = pc::crt().textAttr;
  // Keeps the background alone, so a plain colour also ends earlier blinking.
  attr = static_cast<uint8_t>((attr & kBackgroundBits) | colour);
}

void setLocalBackground(uint8_t colour) {
  uint8_t& attr = pc::crt().textAttr;
  attr = static_cast<uint8_t>((attr & ~kBackgroundBits) | ((colour & 7) << 4));
}

void forceMonochrome(uint8_t& foreground, uint8_t& background) {
  if (background == kGrey) {
    foreground = foreground > kBlink ? kBlink : 0;
    return;
  }
  background = 0;
  // A dark colour but grey shows as grey, a bright one but white as white,
  // blinking or not.
  const uint8_t blink = foreground & kBlink;
  const uint8_t colour = foreground & static_cast<uint8_t>(~kBlink);
  if (colour > kForegroundBits || colour == kGrey || colour == kForegroundBits) return;
  // Blinking red, 0x84, becomes 0x87; bright red, 12, becomes 15.
  foreground = static_cast<uint8_t>(blink | ((colour & kBright) ? kForegroundBits : kGrey));
}

}  // namespace kit
