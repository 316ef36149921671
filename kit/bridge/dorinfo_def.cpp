// DORINFO<n>.DEF: the board and its sysop, the port, then the caller.
#include <cstdint>
#include <string>

#include "kit/bridge/bbs_call.h"

namespace kit::bridge {
namespace {

enum Line : std::size_t {
  kBoardName = 1,
  kSysopFirst,
  kSysopLast,
  kComPort,
  kBaud,
  kNetwork,
  kUserFirst,
  kUserLast,
  kLocation,
  kGraphics,
  kSecurity,
  kMinutes,
  kLineCount = kMinutes,
};

// First and last name; either may be empty.
std::string fullName(std::string_view first, std::string_view last) {
  std::string name(first);
  if (!name.empty() && !last.empty()) name += ' ';
  name += last;
  return name;
}

}  // namespace

bool readDorinfoDef(std::string_view text, uint8_t node, BbsCall& call, DropFileFault& fault) {
  DropFileLines lines(text);
  FieldReader read(lines, fault);
  if (!read.require(kLineCount)) return false;
  call = BbsCall{};
  call.format = DropFileFormat::dorinfoDef;
  call.node = node;
  call.boardName = read.text(kBoardName);
  call.sysopName = fullName(read.text(kSysopFirst), read.text(kSysopLast));
  call.comPort = read.comPort(kComPort);
  call.local = call.comPort == 0;
  call.connectRate = call.lockedRate =
      static_cast<int32_t>(read.leadingNumber(kBaud, "the baud rate", 0, INT32_MAX));
  call.userName = fullName(read.nonEmpty(kUserFirst, "the caller's first name"), read.text(kUserLast));
  call.location = read.text(kLocation);
  // 0 plain text; ANSI and the richer ones take ANSI.
  call.ansi = read.number(kGraphics, "the graphics mode", 0, UINT8_MAX) != 0;
  call.securityLevel = read.securityLevel(kSecurity);
  call.minutesLeft = read.minutesLeft(kMinutes);
  call.securityLine = kSecurity;
  call.minutesLine = kMinutes;
  return read.ok();
}

}  // namespace kit::bridge
