#include "kit/console/transfer_window.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>

#include "comm/comm_status.h"
#include "comm/port_ops.h"
#include "comm/tick_timer.h"
#include "kit/console/local_colours.h"
#include "kit/console/receiver_leftovers.h"
#include "kit/console/status_bar.h"
#include "kit/core/caller_io.h"
#include "kit/core/door_state.h"
#include "kit/screen/cursor.h"
#include "kit/text/text_format.h"
#include "pc/bios/data_area.h"
#include "pc/chips/memory.h"
#include "pc/chips/video.h"
#include "pc/runtime/crt.h"
#include "transfer/zmodem_sender.h"

namespace kit {
namespace {

constexpr char kRule = '\xC4';
constexpr char kShade = '\xB1';
constexpr char kBlock = '\xDB';
constexpr char kEscape = 27;
// The "^" in the title: switches colour, never shown.
constexpr char kColourSwitch = '^';

// The text screen under the window: 80 x 25 cells of character and
// attribute, at B000 in the monochrome mode and at B800 otherwise.
constexpr std::size_t kSavedScreenSize = 4000;
constexpr uint16_t kMonoSegment = 0xB000;
constexpr uint16_t kColourSegment = 0xB800;

constexpr int kLastColumn = 80;
// The top rule: a space, the rule, "[", the label, "]-" in 79 columns.
constexpr int kTopRuleWidth = 75;
constexpr int kBarColumn = 4, kBarRow = 8;
constexpr uint16_t kBarWidth = 74;
constexpr double kTicksPerSecond = 18.2;
// A character on the line takes ten bits: start, eight data bits, stop.
constexpr double kBitsPerCharacter = 10;

// The rows under the top rule; "%" is the count of bytes moved, named for
// the way the file goes.
const std::string kRows2To9[] = {
    " FileName-:",
    " " + std::string(78, kRule),
    " Estimated-Time\xC4:       FileSize\xC4\xC4--:         Bytes   TroughPut\xC4\xC4--:      CPS",
    " Elapsed-Time\xC4--:       %:         Bytes   Efficiency\xC4--:      %",
    " Remaining-Time-:       Remaining\xC4--:         Bytes   Total-Errors-:      #",
    " \xDA" + std::string(76, kRule) + "\xBF",
    " \xB3 " + std::string(kBarWidth, kShade) + " \xB3",
    " \xC0" + std::string(76, kRule) + "\xD9",
};
constexpr char kMovedMark = '%';
constexpr std::size_t kMovedRow = 3;
constexpr std::string_view kTitle =
    " \xC4\xC4\xC4\xC4\xC4\xC4\xC4[^TESSEL^ V2.66 INTERNAL Z-MODEM TRANSFER WINDOW (c) 1995 ^Brenner^]"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4 ";

// Where the refresh writes its values: column, row and width.
struct Field {
  uint8_t column, row, width;
};
constexpr uint8_t kFileNameColumn = 12, kFileNameRow = 2;
constexpr Field kElapsed{18, 5, 0};
constexpr Field kFileSize{38, 4, 8};
constexpr Field kTransferred{38, 5, 8};
constexpr Field kRemaining{38, 6, 8};
constexpr Field kThroughput{69, 4, 5};
constexpr Field kEfficiency{69, 5, 5};
constexpr Field kErrors{69, 6, 5};

// The window's words for each way a file goes: the label in the top rule
// and the name of the count moved, of one width.
struct WindowWords {
  std::string_view label;
  std::string_view moved;
};
constexpr WindowWords kSendingWords{"DownLoading", "Transferred-"};
constexpr WindowWords kReceivingWords{"UpLoading", "Received\xC4\xC4\xC4-"};
static_assert(kSendingWords.moved.size() == kReceivingWords.moved.size());

// The transfer in progress; empty otherwise.
transfer::ZmodemHandle transferHandle = nullptr;
WindowWords windowWords = kSendingWords;
std::array<uint8_t, kSavedScreenSize> savedScreen{};
int32_t windowFileSize = 0;
int32_t windowTransferred = 0;
double windowCps = 0;
// What the previous refresh showed, across transfers: a count that went
// back needs the bar's background drawn again.
int32_t lastTransferred = 0;
// The keyboard gave the 0 of an extended key: its scan code comes next.
bool scanCodePending = false;

uint8_t* textScreen() {
  const bool mono = pc::peekByte(pc::bda::kSegment, pc::bda::kVideoMode) == pc::kModeMono;
  return pc::realMemory() + pc::linear(mono ? kMonoSegment : kColourSegment, 0);
}

void writeAt(const Field& field, std::string_view text) {
  pc::crt().gotoXY(field.column, field.row);
  pc::crt().write(text);
}

// The whole part of a figure, kept within what a 32-bit number holds.
int32_t wholePart(double value) {
  constexpr double kLowest = std::numeric_limits<int32_t>::min();
  constexpr double kHighest = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::clamp(value, kLowest, kHighest));
}

void refreshWindow(transfer::ProtocolHandle handle) {
  windowFileSize = transfer::getFileSize(handle);
  const int32_t remaining = transfer::getBytesRemaining(handle);
  windowTransferred = transfer::getBytesTransferred(handle);
  const uint32_t ticks = transfer::getTransferTicks(handle);

  // The name's field ends at the row's end: a short name's padding would
  // run on into the rule below.
  const pc::ShortString<64> name = transfer::getFileName(handle);
  const int nameWidth = std::min(78 - static_cast<int>(name.size()), kLastColumn - kFileNameColumn + 1);
  pc::crt().gotoXY(kFileNameColumn, kFileNameRow);
  pc::crt().write(padRight(pc::Text(" ") + name, static_cast<uint8_t>(nameWidth), ' '));
  writeAt(kElapsed, elapsedText(comm::ticksToSeconds(ticks)));
  writeAt(kFileSize, fittedCount(windowFileSize, kFileSize.width));
  writeAt(kTransferred, fittedCount(windowTransferred, kTransferred.width));
  writeAt(kRemaining, fittedCount(remaining, kRemaining.width));

  const double sent = static_cast<double>(windowTransferred) - transfer::getStartOffset(handle);
  windowCps = ticks > 0 ? sent / (ticks / kTicksPerSecond) : 0;
  writeAt(kThroughput, fittedCount(wholePart(windowCps), kThroughput.width));
  const double baud = handle->port->baud;
  const double efficiency = baud > 0 ? windowCps / (baud / kBitsPerCharacter) * 100 : 0;
  writeAt(kEfficiency, fittedPercent(efficiency, kEfficiency.width));
  writeAt(kErrors, fittedCount(transfer::getTotalErrors(handle), kErrors.width));

  if (windowTransferred == 0 || windowTransferred < lastTransferred) drawBarBackground();
  lastTransferred = windowTransferred;
  const double fraction = windowFileSize != 0 ? 1 - static_cast<double>(remaining) / windowFileSize : 0;
  pc::crt().gotoXY(kBarColumn, kBarRow);
  drawBarBlocks(kBarWidth, fraction);
}

}  // namespace

bool transferStopRequested() { return escPressed() || carrierLost(); }

void useTransferWindowFor(TransferWay way) {
  windowWords = way == TransferWay::receiving ? kReceivingWords : kSendingWords;
}

bool sendFileToCaller(std::string_view file) {
  const DoorState& state = doorState();
  if (state.localMode) return false;
  transfer::initZmodem(transferHandle, state.callPort);
  if (comm::getCommStatus() != comm::status::kSuccess) return false;
  useTransferWindowFor(TransferWay::sending);
  comm::setAbortFunction(state.callPort, transferStopRequested);
  transfer::setStatusProc(transferHandle->protocol, transferWindow);
  // The machine's DOS takes "/" between folders as it takes a backslash,
  // but the batch finds a mask's folder by backslashes and ":" alone.
  transfer::FileNameText mask = file;
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (mask[i] == '/') mask[i] = '\\';
  transfer::setFileMask(transferHandle->protocol, mask);
  transfer::zmodemSend(transferHandle);
  const uint16_t outcome = comm::getCommStatus();
  transfer::doneZmodem(transferHandle);
  expectReceiverLeftovers();
  return outcome == comm::status::kSuccess;
}

void transferWindow(transfer::ProtocolHandle handle, bool starting, bool ending) {
  if (starting) {
    scanCodePending = false;
    saveCursorState();
    std::memcpy(savedScreen.data(), textScreen(), kSavedScreenSize);
    hideCursor();
    drawTransferWindow(windowWords.label);
  } else if (ending) {
    std::memcpy(textScreen(), savedScreen.data(), kSavedScreenSize);
    restoreCursorState();
    restoreCursor();
  } else {
    refreshWindow(handle);
  }
}

bool escPressed() {
  pc::Crt& crt = pc::crt();
  if (!crt.keyPressed()) return false;
  const char ch = crt.readKey();
  // A scan code is no key of its own, whatever its value.
  const bool scanCode = scanCodePending;
  scanCodePending = !scanCode && ch == 0;
  return !scanCode && ch == kEscape;
}

pc::Text fittedCount(int32_t value, uint8_t width) {
  pc::Text text = intToText(value, width);
  if (text.size() <= width) return text;
  // Thousands of millions of a 32-bit count are at most a sign and two
  // digits: with their letter they fit every field of the window.
  for (char unit : {'k', 'M', 'G'}) {
    value /= 1000;
    text = intToText(value, static_cast<uint8_t>(width - 1));
    if (text.size() < width) {
      text += unit;
      return text;
    }
  }
  return text;
}

pc::Text fittedPercent(double value, uint8_t width) {
  // The widest whole number of width digits, and of a sign and the rest.
  double highest = 1;
  for (uint8_t digit = 0; digit < width; ++digit) highest *= 10;
  highest -= 1;
  const double lowest = -(highest + 1) / 10 + 1;
  return realToText(std::clamp(value, lowest, highest), width, 0);
}

void drawTransferWindow(std::string_view label) {
  const DoorState& state = doorState();
  pc::Crt& crt = pc::crt();
  setLocalBackground(state.barBackColour);
  setLocalForeground(state.barTextColour);
  pc::Text topRule = " ";
  topRule += std::string(
      static_cast<std::size_t>(std::max(0, kTopRuleWidth - static_cast<int>(label.size()))), kRule);
  topRule += "[";
  topRule += label;
  topRule += "]-";
  int row = 1;
  const auto startRow = [&] {
    crt.gotoXY(1, row++);
    crt.clrEol();
  };
  startRow();
  crt.write(topRule);
  for (const std::string& text : kRows2To9) {
    startRow();
    if (&text != &kRows2To9[kMovedRow]) {
      crt.write(text);
      continue;
    }
    const std::size_t mark = text.find(kMovedMark);
    crt.write(text.substr(0, mark));
    crt.write(windowWords.moved);
    crt.write(text.substr(mark + 1));
  }
  startRow();
  bool highlighted = false;
  for (char ch : kTitle) {
    if (ch != kColourSwitch) {
      crt.write(ch);
      continue;
    }
    highlighted = !highlighted;
    setLocalForeground(highlighted ? state.barHighlightColour : state.barTextColour);
  }
  setLocalForeground(state.barHighlightColour);
}

void drawBarBackground() {
  const DoorState& state = doorState();
  setLocalForeground(state.barTextColour);
  pc::crt().gotoXY(kBarColumn, kBarRow);
  pc::crt().write(std::string(kBarWidth, kShade));
  setLocalForeground(state.barHighlightColour);
}

void drawBarBlocks(uint16_t width, double fraction) {
  const double blocks = (fraction * 100) / (100.0 / width);
  const auto n = static_cast<std::size_t>(std::clamp(blocks, 0.0, static_cast<double>(width)));
  pc::crt().write(std::string(n, kBlock));
}

pc::Text elapsedText(uint32_t seconds) {
  pc::Text text = intToText(static_cast<int32_t>(seconds / 60), 3);
  text += ":";
  text += twoDigits(static_cast<uint16_t>(seconds % 60));
  return text;
}

void initTransferWindow() {
  transferHandle = nullptr;
  windowWords = kSendingWords;
  savedScreen.fill(0);
  windowFileSize = 0;
  windowTransferred = 0;
  windowCps = 0;
  lastTransferred = 0;
  scanCodePending = false;
}

}  // namespace kit
