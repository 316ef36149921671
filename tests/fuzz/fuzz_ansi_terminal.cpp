// Fuzz target: the local ANSI terminal, fed what a caller's screen receives
// (display files, texts sent, colour sequences, cursor moves).
//
// The first byte sets the screen up:
//   bit 0     the 50-row mode
//   bits 1-2  the window: the whole screen, rows 3..25 (under a status
//             bar), a small window inside the screen, rows 3 to the bottom
//   bit 3     the text goes byte by byte through localPutChar
//   bit 4     writes go through the video BIOS instead of video memory
// The rest is the text. Whatever it holds, the cursor stays in the window
// and nothing outside the window changes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_on_machine.h"
#include "kit/screen/ansi_terminal.h"
#include "pc/chips/video.h"
#include "pc/io/io.h"
#include "pc/runtime/crt.h"

namespace {

struct Window {
  int left, top, right, bottom;
};

Window windowFor(uint8_t choice, int rows) {
  switch (choice) {
    case 1: return {1, 3, 80, 25};
    case 2: return {21, 6, 60, 18};
    case 3: return {1, 3, 80, rows};
    default: return {1, 1, 80, rows};
  }
}

bool inside(const Window& w, int column, int row) {
  return column >= w.left && column <= w.right && row >= w.top && row <= w.bottom;
}

// Fills the screen with a pattern that no clearing or text could leave by
// chance, so that a write outside the window shows.
void fillScreen(pc::Video& video) {
  for (int row = 0; row < video.rows(); ++row)
    for (int column = 0; column < video.columns(); ++column) video.put(column, row, 0xB1, 0x5E);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::InputReader input(data, size);
  const uint8_t control = input.byte();
  const bool tall = control & 0x01;
  const bool byteByByte = control & 0x08;

  kit::initLocalScreen();
  pc::Crt& crt = pc::crt();
  pc::Video& video = pc::video();
  crt.textMode(pc::kModeColour80 | (tall ? pc::kFont8x8 : 0));
  crt.directVideo = (control & 0x10) == 0;
  fillScreen(video);
  const Window window = windowFor(static_cast<uint8_t>((control >> 1) & 0x03), video.rows());
  crt.window(window.left, window.top, window.right, window.bottom);
  crt.clrScr();
  const std::size_t screenBytes = static_cast<std::size_t>(video.rows() * video.columns() * 2);
  const std::vector<uint8_t> before(video.cells(), video.cells() + screenBytes);

  const std::string_view text = input.rest();
  if (byteByByte) {
    for (char ch : text) kit::localPutChar(static_cast<uint8_t>(ch));
  } else {
    kit::localWrite(text);
  }

  fuzz::check(video.rows() == (tall ? 50 : 25), "the text mode is kept");
  fuzz::check(crt.whereX() >= 1 && crt.whereX() <= window.right - window.left + 1 && crt.whereY() >= 1 &&
                  crt.whereY() <= window.bottom - window.top + 1,
              "the cursor stays in the window");
  for (int row = 1; row <= video.rows(); ++row) {
    for (int column = 1; column <= video.columns(); ++column) {
      if (inside(window, column, row)) continue;
      const std::size_t at = static_cast<std::size_t>(((row - 1) * video.columns() + column - 1) * 2);
      fuzz::check(std::memcmp(&before[at], video.cells() + at, 2) == 0, "nothing outside the window changes");
    }
  }
  return 0;
}
